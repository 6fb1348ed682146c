// Notes in and out of the notebook: imports, a backup to a file of the
// user's, a restore from one, and the change to another service account.
// The window asks for the files and shows the outcome.
#include "notebook.h"

#include "backups.h"
#include "datadirectory.h"
#include "notecollection.h"
#include "noteimport.h"
#include "settings.h"
#include "syncengine.h"
#include "textfolder.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <utility>

void Notebook::importNotes(ImportHooks hooks, const std::function<void(NoteImporter &)> &work)
{
    NoteImporter importer(collection_, &tags_, hooks);
    work(importer);
    const ImportOutcome &outcome = importer.outcome();
    if (outcome.created > 0 || outcome.replaced > 0) {
        markChanged();
        emit noteCountChanged();
    }
}

bool Notebook::backupTo(const QString &path, QString *errorText)
{
    return writeDatabase(path, settings_, *collection_, tags_, errorText);
}

Notebook::RestoreReport Notebook::restoreFrom(const QString &path)
{
    RestoreReport report;
    const QString dataDir = dataDirectory(settings_);

    // Read the whole file before anything changes: a file that cannot be
    // read leaves the notes exactly as they are.
    DatabaseContent content;
    if (readDatabaseFile(path, fileSettings(), &content, &report.errorText) !=
        DatabaseReadResult::Ok) {
        if (report.errorText.isEmpty())
            report.errorText = tr("The file cannot be read.");
        return report;
    }

    // An edit made to a text file a moment ago is taken in first, so that
    // the copy below holds it too.
    const bool mirrored = textFolder_->isActive();
    if (mirrored)
        textFolder_->scan(false);

    // The notes about to be replaced are kept first.
    report.keptPath = Backups::folder(dataDir) + QLatin1Char('/') +
        Backups::beforeRestoreFileName(QDateTime::currentDateTime());
    QString error;
    if (!Backups::ensureFolder(dataDir, &error) ||
        !writeDatabaseFile(report.keptPath, collection_->notes(), tags_, &error)) {
        report.errorText = tr("The current notes could not be copied to %1 first, so nothing "
                              "was changed.\n%2")
                               .arg(QDir::toNativeSeparators(report.keptPath), error);
        report.keptPath.clear();
        return report;
    }
    Backups::pruneBeforeRestore(dataDir);

    // In text-file mode the folder holds the restored notes afterwards, as
    // the notes file does: the files of the notes being replaced go (they
    // are in the copy just made), and every restored note writes its own.
    if (mirrored) {
        for (const Note *note : collection_->notes()) {
            if (note->fileMode && !note->deleted && !note->fileTitle.isEmpty())
                QFile::remove(TextFiles::fileName(*note));
        }
    }
    replaceNotes(std::move(content.notes), std::move(content.tags), content.hasListTags, true);
    if (mirrored)
        rescanTextFolder(true);
    report.ok = true;
    const NotesFile::Outcome saved = file_->saveNow();
    if (!saved.ok)
        report.saveError = saved.errorText;
    return report;
}

// ---------------------------------------------------------------------------
// Account change

void Notebook::accountChanged(const Settings &before)
{
    const bool otherAccount =
        !before.email.isEmpty() && before.email.compare(settings_->email, Qt::CaseInsensitive) != 0;
    // Logging in: the service's tags come with the next pass.
    const bool loggingIn = !settings_->email.isEmpty() && !settings_->password.isEmpty();
    if (otherAccount && copyAsideAndChangeAccount(before, loggingIn))
        return;
    if (loggingIn) {
        tags_.reset();
        markChanged(NotesFile::Urgency::Lazy);
    }
}

QString Notebook::copyDatabaseAside()
{
    const QString folder = dataDirectory(settings_);
    const QString source = file_->path();
    if (!QFileInfo::exists(source))
        return QString();
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss"));
    QString target;
    for (int n = 1; n < 100; ++n) {
        target = folder + QStringLiteral("/vantelnotesdata-before-account-change-") + stamp +
            (n == 1 ? QString() : QStringLiteral("-%1").arg(n)) + QStringLiteral(".xml");
        if (!QFileInfo::exists(target))
            break;
    }
    if (!QFile::copy(source, target))
        return QString();
    QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return target;
}

bool Notebook::copyAsideAndChangeAccount(const Settings &before, bool freshTags)
{
    int oldCount = 0;
    for (const Note *note : collection_->notes()) {
        if (!note->key.isEmpty())
            ++oldCount;
    }
    if (oldCount == 0)
        return false;
    // The notes of the old account would look, to the new one, like notes
    // deleted on the service: a copy is kept before anything happens.
    file_->saveNow();
    const QString copy = copyDatabaseAside();
    if (copy.isEmpty() && questions.oldNotesNotCopied)
        questions.oldNotesNotCopied(before.email, settings_->email);
    const bool keep = copy.isEmpty() ||
        (questions.keepOldAccountNotes &&
         questions.keepOldAccountNotes(before.email, settings_->email, copy, oldCount));

    // The notebook of the new account: through the one way notes replace
    // the collection, so that the window starts afresh on it.
    std::vector<std::unique_ptr<Note>> notes = collection_->takeAll();
    std::vector<std::unique_ptr<Note>> kept;
    kept.reserve(notes.size());
    for (auto &note : notes) {
        // Requests of the old account are void.
        note->pendingRequest = 0;
        note->pendingReply = nullptr;
        if (note->key.isEmpty()) {
            kept.push_back(std::move(note));
        } else if (keep) {
            // Without a key they are new notes to the service.
            note->key.clear();
            note->version = 0;
            note->sync = false;
            note->onServer = true;
            kept.push_back(std::move(note));
        } else if (settings_->filedatabase && note->fileMode && !note->deleted &&
                   !note->fileTitle.isEmpty()) {
            // Their text files go too; the folder scan would bring them back.
            QFile::remove(TextFiles::fileName(*note));
        }
    }
    notes.clear();
    TagList tags = freshTags ? TagList() : std::move(tags_);
    replaceNotes(std::move(kept), std::move(tags), false, true);
    file_->saveNow();
    return true;
}
