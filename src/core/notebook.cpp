// The notebook's own parts: what it owns and how they are wired, reading
// the notes, the changes and the saves, the text-file folder and the
// service. Notes in and out (imports, backup, restore, the account change)
// are in notebook_io.cpp.
#include "notebook.h"

#include "config.h"
#include "datadirectory.h"
#include "notecollection.h"
#include "secretstore.h"
#include "serviceclient.h"
#include "settings.h"
#include "syncengine.h"
#include "textfolder.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <cstdio>

namespace {

// Said first on every line for standard error.
const QString ProductName = QStringLiteral("VantelNotes");

const int FolderScanMs = 3000;
// A scan may take at most this share of the time: with very many notes the
// scans come less often rather than keep the window busy.
const int FolderScanIdleFactor = 20;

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

Notebook::Notebook(Settings *settings, QObject *parent)
    : QObject(parent)
    , settings_(settings)
    , collection_(new NoteCollection(settings, this))
{
    file_ = std::make_unique<NotesFile>(settings, collection_, &tags_);
    // Notes that come or go are changes, whoever made them (a trashed note
    // with a key is a change through noteDelete below).
    connect(collection_, &NoteCollection::noteCreated, this, [this] { markChanged(); });
    connect(collection_, &NoteCollection::aboutToDeleteNote, this, [this] { markChanged(); });
    // A trashed note with a key is a deletion for the service.
    connect(collection_, &NoteCollection::noteTrashed, this,
            [this](Note *note) { noteDelete(note, false); });

    secrets_ = new SecretStore(settings, this);
    // Once the keyring holds a password, the file is written without it.
    connect(secrets_, &SecretStore::stored, this, &Notebook::saveSettings);
    secrets_->load();

    setUpTextFolder();
    folderTimer.setSingleShot(true);
    connect(&folderTimer, &QTimer::timeout, this, &Notebook::textFolderTimerFired);
}

Notebook::~Notebook()
{
    // The engine and the mirror hold pointers to notes: they go first.
    delete sync_;
    sync_ = nullptr;
    textFolder_.reset();
    file_.reset();
    delete collection_;
    collection_ = nullptr;
}

void Notebook::setQuestions(const Questions &q)
{
    questions = q;
}

// ---------------------------------------------------------------------------
// Reading

NoteFileSettings Notebook::fileSettings() const
{
    const QString folder = textFolder_->folder();
    return {settings_->filedatabase && !folder.isEmpty(), folder, settings_->fileencode,
            settings_->fileincludetitle};
}

DatabaseLoad Notebook::load()
{
    DatabaseContent content;
    const DatabaseLoad load = loadDatabaseFile(file_->path(), fileSettings(), &content, true);
    replaceNotes(std::move(content.notes), std::move(content.tags), load.hasListTags, false);
    file_->takeRead(load.stamp);
    file_->setBlocked(load.result == DatabaseReadResult::Unreadable &&
                      load.movedAsidePath.isEmpty());
    return load;
}

void Notebook::replaceNotes(std::vector<std::unique_ptr<Note>> notes, TagList tags,
                            bool hasListTags, bool unsaved)
{
    collection_->replaceAll(std::move(notes));
    tags_ = std::move(tags);
    if (unsaved)
        markChanged();
    emit notesReplaced(hasListTags);
    emit noteCountChanged();
}

// ---------------------------------------------------------------------------
// Changes and saving

void Notebook::markChanged(NotesFile::Urgency urgency)
{
    file_->markChanged(urgency);
}

void Notebook::saveSettings()
{
    writeConfig(settings_);
}

std::vector<std::unique_ptr<Note>> Notebook::takeNotesForExit()
{
    file_->waitForSave();
    return collection_->takeAll();
}

bool Notebook::saveOrRescue(QString *report)
{
    saveSettings();
    if (file_->isBlocked() && collection_->size() == 0)
        return true;
    const NotesFile::Outcome outcome = file_->saveNow();
    if (!outcome.keptAside.isEmpty()) {
        // Nobody can be asked here: another window's version of the file is
        // kept aside all the same, and standard error says where.
        std::fprintf(stderr, "%s\n",
                     qPrintable(tr("%1: the notes file had been changed by another window; "
                                   "that version was kept as %2")
                                    .arg(ProductName, outcome.keptAside)));
    }
    if (outcome.ok)
        return true;

    QStringList lines;
    lines << tr("%1: the notes could not be saved to %2: %3")
                 .arg(ProductName, file_->path(), outcome.errorText);
    if (collection_->size() == 0) {
        // No note to keep: a rescue file would only be clutter.
        if (report)
            *report = lines.first();
        return false;
    }
    const QString base = DatabaseFileName + QStringLiteral(".rescue-") +
        QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss"));
    QStringList failures;
    bool rescued = false;
    for (const QString &folder : {dataDirectory(settings_), QDir::tempPath()}) {
        const QString path = freshName(folder, base);
        if (path.isEmpty())
            continue;
        QString rescueError;
        if (writeDatabaseFile(path, collection_->notes(), tags_, &rescueError)) {
            lines << tr("%1: they were written to %2 instead.").arg(ProductName, path);
            rescued = true;
            break;
        }
        failures << QStringLiteral("%1: %2").arg(path, rescueError);
    }
    if (!rescued) {
        lines << tr("%1: no rescue file could be written either (%2). The changes since the "
                    "last save are lost.")
                     .arg(ProductName, failures.join(QLatin1String("; ")));
    }
    if (report)
        *report = lines.join(QLatin1Char('\n'));
    return false;
}

// ---------------------------------------------------------------------------
// The service entry points

void Notebook::noteModify(Note *note)
{
    markChanged();
    if (!note)
        return;
    note->wordCount = Note::countWords(note->content);
    if (sync_)
        sync_->noteModify(note);
}

void Notebook::noteDelete(Note *note, bool permanent)
{
    markChanged();
    if (sync_)
        sync_->noteDelete(note, permanent);
}

void Notebook::noteTags(Note *note, bool systemtag)
{
    markChanged();
    if (sync_)
        sync_->noteTags(note, systemtag);
}

void Notebook::noteNew(Note *note)
{
    markChanged();
    if (sync_)
        sync_->noteNew(note);
}

void Notebook::undeleteNote(Note *note)
{
    const int index = note ? collection_->indexOf(note) : -1;
    if (index < 0 || !note->deleted)
        return;
    note->deleted = false;
    // In the saved flags like any edit, so that the restore goes out with
    // the next pass even when sync is off now or the program stops first.
    note->sync = false;
    note->edit = true;
    // It shows at once, even where the search or the tag filter would hide
    // it, until they next change.
    note->matched = true;
    note->inTagFilter = true;
    collection_->reposition(note, false);
    collection_->model()->noteVisibilityChanged(collection_->indexOf(note));
    if (settings_->filedatabase)
        textFolder_->restored(*note);
    if (note->key.isEmpty())
        noteModify(note); // never on the service: created there now
    else
        noteDelete(note, false);
    emit noteCountChanged();
}

void Notebook::setEditPending(bool pending)
{
    file_->setTyping(pending);
    if (sync_)
        sync_->setEditPending(pending);
}

bool Notebook::hasPendingServiceWork() const
{
    for (const Note *note : collection_->notes()) {
        if (note->pendingRequest != 0 || note->pendingReply)
            return true;
    }
    return false;
}

// ---------------------------------------------------------------------------
// Text files

void Notebook::setUpTextFolder()
{
    TextFolder::Hooks hooks;
    hooks.modified = [this](Note *note, bool reread) {
        noteModify(note);
        if (reread)
            emit noteReread(note);
    };
    hooks.confirmDeletions = [this](int count) {
        return questions.trashVanishedFiles && questions.trashVanishedFiles(count);
    };
    hooks.trash = [this](Note *note) {
        emit aboutToTrashNote(note);
        collection_->trashNote(note);
        emit noteTrashedOutside(note);
        emit noteCountChanged();
    };
    hooks.created = [this](Note *) { emit noteCountChanged(); };
    hooks.undecodable = [this](const QString &path) {
        emit statusMessage(tr("Skipped \"%1\": it is not UTF-8 text. Save it as UTF-8, or "
                              "choose its encoding in Options > Storage.")
                               .arg(QFileInfo(path).fileName()));
    };
    // The note's record holds the file's time; it goes with the next save.
    hooks.written = [this](Note *) { markChanged(NotesFile::Urgency::Lazy); };
    hooks.conflict = [this](Note *note, Note *copy) {
        markChanged();
        emit statusMessage(tr("\"%1\" was changed in its text file while you edited it: your "
                              "text stays, the file's text is the new note \"%2\".")
                               .arg(note->title, copy->title));
    };
    hooks.symlink = [this](const QString &path) {
        emit statusMessage(tr("Left \"%1\" alone: it is a symbolic link, and VantelNotes "
                              "neither reads nor writes through links.")
                               .arg(QFileInfo(path).fileName()));
    };
    hooks.keptInUtf8 = [this](Note *note) {
        const QString encoding =
            note->encoding == 2 ? QStringLiteral("Apple Roman") : QStringLiteral("ISO 8859-1");
        emit statusMessage(tr("\"%1\" holds characters that %2 cannot hold: its text file is "
                              "kept in UTF-8, so that nothing is lost.")
                               .arg(note->title, encoding));
    };
    textFolder_ = std::make_unique<TextFolder>(collection_, settings_, hooks);

    // A folder that went away (an unplugged disk, a renamed folder) would
    // look as if every note had been deleted.
    if (settings_->filedatabase && !QFileInfo(textFolder_->folder()).isDir()) {
        settings_->filedatabase = false;
        folderMissing = true;
    }
}

QString Notebook::configuredTextFolder() const
{
    const QString entry = settings_->textFolder;
    if (entry.isEmpty() || TextFiles::isUsedAsIs(entry))
        return entry;
    return TextFiles::relativeBase(settings_) + QLatin1Char('/') + entry;
}

bool Notebook::createMissingTextFolder()
{
    const QString path = configuredTextFolder();
    if (path.isEmpty() || !QDir().mkpath(path) || !QFileInfo(path).isDir())
        return false;
    settings_->filedatabase = true;
    folderMissing = false;
    // An empty folder: every note's file is written, none is taken for
    // deleted.
    textFolder_->resolveFromSettings();
    rescanTextFolder(true);
    return true;
}

void Notebook::startTextFolder()
{
    if (textFolder_->isActive())
        rescanTextFolder(false);
}

void Notebook::rescanTextFolder(bool applySettings)
{
    folderTimer.stop();
    textFolder_->scan(applySettings);
    if (textFolder_->isActive())
        folderTimer.start(FolderScanMs);
}

void Notebook::textFolderTimerFired()
{
    // A note whose reply is still on its way is not reconciled meanwhile.
    QElapsedTimer took;
    took.start();
    qint64 changedFiles = 0;
    if (!hasPendingServiceWork()) {
        textFolder_->scan(false);
        changedFiles = textFolder_->lastChangedFilesMs();
    }
    // Reading a changed or new file, however large, is done once: only the
    // cost of watching the folder makes the scans come less often.
    const qint64 watching = took.elapsed() - changedFiles;
    const int next = int(qMax<qint64>(FolderScanMs, watching * FolderScanIdleFactor));
    if (textFolder_->isActive())
        folderTimer.start(next);
}

void Notebook::textSettingsChanged(const Settings &before)
{
    const Settings &now = *settings_;
    // A new folder (or the mode switched) is mirrored from scratch; then a
    // new title setting or encoding rewrites every file, in the folder now
    // in use.
    if (before.filedatabase != now.filedatabase || before.textFolder != now.textFolder) {
        textFolder_->resolveFromSettings();
        rescanTextFolder(true);
    }
    if (before.fileencode != now.fileencode) {
        for (Note *note : collection_->notes())
            note->encoding = now.fileencode;
    }
    if (before.fileincludetitle != now.fileincludetitle || before.fileencode != now.fileencode)
        textFolder_->rewriteAll(now.fileincludetitle);
}

// ---------------------------------------------------------------------------
// The service

void Notebook::startSync()
{
    if (sync_)
        return;
    network_ = new QNetworkAccessManager(this);
    ServiceClient::applyProxySettings(*settings_);
    sync_ = new SyncEngine(settings_, collection_, &tags_, network_,
                           ServiceConfig::fromEnvironment(), this);
    // New keys go out only once they are on disk; the end of a pass needs
    // no wait, its changes go with the next save.
    sync_->setSaveHook([this](SyncEngine::SaveDone done) {
        if (done)
            file_->whenSaved(std::move(done));
        else
            markChanged();
    });
    sync_->setRemovalConfirmation([this](int count) {
        return questions.removeNotesGoneFromService && questions.removeNotesGoneFromService(count);
    });
    connect(sync_, &SyncEngine::databaseChanged, this, [this] { markChanged(); });
    connect(sync_, &SyncEngine::notesCountChanged, this, &Notebook::noteCountChanged);
    // The mirror follows what the service changed at once.
    connect(sync_, &SyncEngine::noteAdded, this,
            [this](Note *note) { textFolder_->replacedElsewhere(*note); });
    connect(sync_, &SyncEngine::noteUpdated, this,
            [this](Note *note) { textFolder_->replacedElsewhere(*note); });
    connect(sync_, &SyncEngine::noteAboutToBeRemoved, this, [this](Note *note) {
        if (textFolder_->isActive())
            textFolder_->noteTrashed(*note);
    });
    connect(collection_, &NoteCollection::noteCreated, sync_, &SyncEngine::queueCreate);
    // A password the keyring handed over only after start-up: the pass
    // that could not log in without it goes now.
    connect(secrets_, &SecretStore::lateAnswer, this, [this] {
        if (settings_->enablesync && !sync_->isLoggedIn())
            sync_->syncNotes();
    });
}
