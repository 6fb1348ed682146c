// Leaving the program without losing notes: the save on close and quit, what
// happens when it fails, and the rescue file for an end nobody can answer
// questions about.
#include "config.h"
#include "datadirectory.h"
#include "notebook.h"
#include "notecollection.h"
#include "notedatabase.h"
#include "settings.h"
#include "simplenote.h"
#include "windowtitle.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QTimer>
#include <cstdio>

namespace {

QString databaseFilePath(Settings *settings)
{
    return dataDirectory(settings) + QLatin1Char('/') + DatabaseFileName;
}

} // namespace

void SimpleNote::settleEdit()
{
    if (editTimer != -1 && current) {
        stopEditTimer();
        noteModify(current);
    }
}

void SimpleNote::warnAboutDataFolder()
{
    const QString folder = dataDirectory(settings);
    const QString cause = DataDirectory::problem(folder);
    if (cause.isEmpty())
        return;
    QString text = QStringLiteral("The data folder cannot be used:\n%1\n\n%2.").arg(folder, cause);
    if (qEnvironmentVariableIsEmpty("HOME"))
        text += QStringLiteral(" (The HOME environment variable is not set.)");
    text += QStringLiteral("\n\nNotes and settings cannot be saved until this is fixed.");
    // Once the window is up: a box whose parent is not shown yet may never
    // appear on screen.
    QTimer::singleShot(0, this, [this, text] { warn(ProductName, text); });
}

bool SimpleNote::saveBeforeLeaving()
{
    settleEdit();
    saveGeometry();
    core->saveSettings();
    NotesFile *file = core->notesFile();
    // A notes file that could not be read is never saved over; with no note
    // of this run there is nothing to keep either.
    if (file->isBlocked() && collection->size() == 0)
        return true;

    for (;;) {
        // Nothing is written when nothing changed.
        const NotesFile::Outcome outcome = core->save();
        if (!outcome.keptAside.isEmpty())
            reportKeptAside(outcome.keptAside, outcome.ok);
        if (outcome.ok)
            return true;
        const QString text =
            QStringLiteral("The notes could not be saved to\n%1:\n%2\n\nRetry once the "
                           "cause is fixed, or save a copy elsewhere. If you quit without "
                           "saving, the changes since the last save are lost.")
                .arg(databaseFilePath(settings), outcome.errorText);
        const Prompts &prompts = Prompts::active();
        const SaveFailureAnswer answer =
            prompts.saveFailed ? prompts.saveFailed(this, text) : SaveFailureAnswer::Cancel;
        switch (answer) {
        case SaveFailureAnswer::Retry:
            break;
        case SaveFailureAnswer::SaveCopy: {
            const QString suggested = QDir::homePath() + QLatin1Char('/') +
                QStringLiteral("vantelnotesdata-%1.xml")
                    .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss")));
            const QString path = prompts.copyPath ? prompts.copyPath(this, suggested) : QString();
            if (path.isEmpty())
                break;
            QString copyError;
            if (writeDatabaseFile(path, collection->notes(), tags, &copyError))
                return true;
            warn(ProductName,
                 QStringLiteral("The copy could not be saved to %1:\n%2").arg(path, copyError));
            break;
        }
        case SaveFailureAnswer::QuitWithoutSaving:
            return true;
        case SaveFailureAnswer::Cancel:
            return false;
        }
    }
}

bool SimpleNote::saveOrRescue(QString *report)
{
    return core->saveOrRescue(report);
}

void SimpleNote::quitOnSignal()
{
    settleEdit();
    saveGeometry();
    QString report;
    const bool saved = saveOrRescue(&report);
    if (!saved)
        std::fprintf(stderr, "%s\n", report.toLocal8Bit().constData());
    QApplication::exit(saved ? 0 : 1);
}

void SimpleNote::saveBeforeUnexpectedExit()
{
    // Typing has already copied the text into the note; only the files are
    // missing. No message box: the display may be gone.
    QString report;
    if (!saveOrRescue(&report))
        std::fprintf(stderr, "%s\n", report.toLocal8Bit().constData());
}
