// Leaving the program without losing notes: the save on close and quit, what
// happens when it fails, and the rescue file for an end nobody can answer
// questions about.
#include "config.h"
#include "datadirectory.h"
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

// A name in `folder` that no file has yet.
QString freshName(const QString &folder, const QString &base)
{
    const QString stem = folder + QLatin1Char('/') + base;
    for (int n = 1; n <= 1000; ++n) {
        const QString candidate = n == 1 ? stem : stem + QLatin1Char('-') + QString::number(n);
        const QFileInfo info(candidate);
        if (!info.exists() && !info.isSymLink())
            return candidate;
    }
    return QString();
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
    writeConfig(settings);
    // A notes file that could not be read is never saved over; with no note
    // of this run there is nothing to keep either.
    if (saveBlocked && collection->size() == 0)
        return true;

    for (;;) {
        QString error;
        if (saveBlocked) {
            error = QStringLiteral("The notes file could not be read at start, so it is "
                                   "not saved over.");
        } else {
            const bool saved =
                writeDatabase(QString(), settings, *collection, tags, &error, &diskVersion);
            if (!diskVersion.keptAside.isEmpty())
                reportKeptAside(saved);
            if (saved) {
                databaseDirty = false;
                return true;
            }
        }
        const QString text =
            QStringLiteral("The notes could not be saved to\n%1:\n%2\n\nRetry once the "
                           "cause is fixed, or save a copy elsewhere. If you quit without "
                           "saving, the changes since the last save are lost.")
                .arg(databaseFilePath(settings), error);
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
    writeConfig(settings);
    if (saveBlocked && collection->size() == 0)
        return true;
    QString error;
    if (saveBlocked) {
        error = QStringLiteral("the file could not be read at start and is not saved over");
    } else {
        // Nobody can be asked here: another window's version of the file is
        // kept aside all the same, and standard error says where.
        const bool saved =
            writeDatabase(QString(), settings, *collection, tags, &error, &diskVersion);
        if (!diskVersion.keptAside.isEmpty()) {
            std::fprintf(stderr, "%s\n",
                         QStringLiteral("%1: the notes file had been changed by another window; "
                                        "that version was kept as %2")
                             .arg(ProductName, diskVersion.keptAside)
                             .toLocal8Bit()
                             .constData());
        }
        if (saved) {
            databaseDirty = false;
            return true;
        }
    }

    QStringList lines;
    lines << QStringLiteral("%1: the notes could not be saved to %2: %3")
                 .arg(ProductName, databaseFilePath(settings), error);
    if (collection->size() == 0) {
        // No note to keep: a rescue file would only be clutter.
        if (report)
            *report = lines.first();
        return false;
    }
    const QString base = DatabaseFileName + QStringLiteral(".rescue-") +
        QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss"));
    QStringList failures;
    bool rescued = false;
    for (const QString &folder : {dataDirectory(settings), QDir::tempPath()}) {
        const QString path = freshName(folder, base);
        if (path.isEmpty())
            continue;
        QString rescueError;
        if (writeDatabaseFile(path, collection->notes(), tags, &rescueError)) {
            lines << QStringLiteral("%1: they were written to %2 instead.").arg(ProductName, path);
            rescued = true;
            break;
        }
        failures << QStringLiteral("%1: %2").arg(path, rescueError);
    }
    if (!rescued) {
        lines << QStringLiteral("%1: no rescue file could be written either (%2). The changes "
                                "since the last save are lost.")
                     .arg(ProductName, failures.join(QLatin1String("; ")));
    }
    if (report)
        *report = lines.join(QLatin1Char('\n'));
    return false;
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
