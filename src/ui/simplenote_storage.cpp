// What the main window tells the user about its two files beyond the notes
// file's own read and save errors: a settings file that could not be read, and
// a notes file that another window replaced meanwhile.

#include "simplenote.h"

#include "config.h"
#include "datadirectory.h"
#include "settings.h"
#include "windowtitle.h"

void SimpleNote::reportSettingsFileProblem()
{
    // Read before the window existed (main reads it first); said once, here.
    if (!settings->configUnreadable)
        return;
    if (!settings->configMovedAside.isEmpty()) {
        warn(ProductName,
             QStringLiteral("The settings file could not be read:\n%1\n\nIt was kept, "
                            "unchanged, as:\n%2\n\nVantelNotes starts with the default "
                            "settings: the account, proxy, hot keys and text folder need to "
                            "be set again.")
                 .arg(settings->configError, settings->configMovedAside));
    } else {
        warn(ProductName,
             QStringLiteral("The settings file could not be read:\n%1\n\n%2\n\nIt could not "
                            "be moved aside either, so VantelNotes will not save its settings "
                            "over it. Please close the program and check the file.")
                 .arg(dataDirectory(settings) + QLatin1Char('/') + ConfigFileName,
                      settings->configError));
    }
}

void SimpleNote::reportKeptAside(const QString &keptPath, bool saved)
{
    QString text = QStringLiteral("The notes file was changed by another VantelNotes window or "
                                  "program since this window read it.\n\nThat version was kept, "
                                  "unchanged, as:\n%1")
                       .arg(keptPath);
    if (saved)
        text += QStringLiteral("\n\nThe notes of this window were saved in its place.");
    warn(ProductName, text);
}
