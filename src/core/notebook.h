#pragma once

#include "notedatabase.h"
#include "notesfile.h"
#include "tag.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>
#include <vector>

class Note;
class NoteCollection;
class NoteImporter;
class QNetworkAccessManager;
class SecretStore;
class SyncEngine;
class TextFolder;
struct ImportHooks;
struct Settings;

// The notebook: the notes, the tags and the settings, and every rule about
// keeping them: in the notes file (when it is read, when it is written, its
// daily copies), in the text-file folder, and on the Simplenote service. It
// knows no widgets. The window shows the notes and what the notebook
// reports, and answers the questions the notebook cannot decide alone.
//
// Notes only ever replace the collection through one path (replaceNotes):
// at start, on a restore and on an account change; every file is read with
// the text-file settings in force (fileSettings), so no note ever loses its
// file.
class Notebook : public QObject
{
    Q_OBJECT

public:
    // What only the user can decide. Questions left unset answer as a
    // cautious user would: no.
    struct Questions
    {
        // Many text files vanished at once: trash their notes?
        std::function<bool(int count)> trashVanishedFiles;
        // Many notes are no longer on the service: remove them here too?
        std::function<bool(int count)> removeNotesGoneFromService;
        // The account changed and the old account's notes were copied to
        // `copyPath`: keep them here (to be uploaded to the new account)?
        std::function<bool(const QString &oldEmail, const QString &newEmail,
                           const QString &copyPath, int count)>
            keepOldAccountNotes;
        // The old account's notes could not be copied aside; they are kept.
        std::function<void(const QString &oldEmail, const QString &newEmail)> oldNotesNotCopied;
    };

    struct RestoreReport
    {
        bool ok = false;
        QString errorText; // why nothing changed
        QString keptPath; // the notes it replaced
        // The restored notes could not be saved to the notes file.
        QString saveError;
    };

    explicit Notebook(Settings *settings, QObject *parent = nullptr);
    ~Notebook() override;

    Notebook(const Notebook &) = delete;
    Notebook &operator=(const Notebook &) = delete;

    void setQuestions(const Questions &questions);

    Settings *settings() const { return settings_; }
    NoteCollection *collection() const { return collection_; }
    TagList &tags() { return tags_; }
    const TagList &tags() const { return tags_; }
    NotesFile *notesFile() const { return file_.get(); }
    TextFolder *textFolder() const { return textFolder_.get(); }
    SecretStore *secretStore() const { return secrets_; }
    // Null until startSync().
    SyncEngine *syncEngine() const { return sync_; }
    QNetworkAccessManager *network() const { return network_; }

    // The text folder of the settings was missing at start: text files
    // were turned off for this run.
    bool textFolderWasMissing() const { return folderMissing; }
    // The folder the text-file setting names, as a path, whether or not it
    // exists; empty when the setting names none.
    QString configuredTextFolder() const;
    // Makes the text folder that was missing at start and mirrors the notes
    // into it, as when text files are switched on. False when the folder
    // cannot be made; text files then stay off.
    bool createMissingTextFolder();

    // ---- Reading
    // Start: reads the notes file of the data folder. An existing file that
    // cannot be read is moved aside (or, when that fails, never saved over:
    // Unreadable with no movedAsidePath).
    DatabaseLoad load();
    // The one way notes replace the collection: the collection and the tags
    // are replaced, and notesReplaced follows. The notes carry the text-file
    // settings in force: read from a file, they were made with
    // fileSettings(); taken from the collection, they have them already.
    // `unsaved` when the file does not hold these notes yet.
    void replaceNotes(std::vector<std::unique_ptr<Note>> notes, TagList tags, bool hasListTags,
                      bool unsaved);
    // The text-file settings a note read or made now gets.
    NoteFileSettings fileSettings() const;

    // ---- Changes and saving
    // Something stored changed: it is on disk moments later.
    void markChanged(NotesFile::Urgency urgency = NotesFile::Urgency::Soon);
    bool isDirty() const { return file_->isDirty(); }
    // Writes what changed now (after a save in flight); nothing when nothing
    // changed. A file changed by another program meanwhile is kept aside.
    NotesFile::Outcome save() { return file_->saveNow(); }
    // With nobody to ask (a signal, a lost display): the notes go to their
    // file or, failing that, to a rescue file in the data folder or the
    // temporary folder. True when they reached their own file; `report`
    // gets what happened otherwise, for standard error.
    bool saveOrRescue(QString *report);
    // The settings file.
    void saveSettings();
    // The process ends next and everything is saved: the notes leave the
    // collection, so that the window and the notebook go at once. The
    // caller drops them (the program leaves them to the system, which takes
    // the memory back at once, instead of freeing them one by one: a tenth
    // of a second at 100,000 notes).
    std::vector<std::unique_ptr<Note>> takeNotesForExit();

    // ---- The service entry points: the local part (the notes changed),
    // then the engine when there is one.
    void noteModify(Note *note);
    void noteDelete(Note *note, bool permanent = false);
    void noteTags(Note *note, bool systemtag = false);
    void noteNew(Note *note);
    // Brings a note back from the trash: shown again at once, its file
    // written again, and the restore kept as an unsent change until the
    // service has it (a note the service never had goes up as a new note).
    void undeleteNote(Note *note);
    // The window's edit-settle timer runs: an edit is about to be handed on.
    void setEditPending(bool pending);
    // Notes that wait for the service: a request, a reply or their content.
    bool hasPendingServiceWork() const;

    // ---- Text files
    // The first scan and the scan timer, when text files are on.
    void startTextFolder();
    // Stops the timer, scans (with applySettings, every note first takes
    // the settings in force) and starts the timer again when text files are
    // on.
    void rescanTextFolder(bool applySettings);
    // The options changed the text-file settings.
    void textSettingsChanged(const Settings &before);
    // The timer of the periodic scans: its interval is their pace.
    const QTimer *textFolderTimer() const { return &folderTimer; }

    // ---- The service
    void startSync();
    // The account, the switch or the sync settings changed in the options.
    void accountChanged(const Settings &before);

    // ---- Notes in and out
    // Runs an import: new notes and replaced ones are changes like typed ones.
    void importNotes(ImportHooks hooks, const std::function<void(NoteImporter &)> &work);
    bool backupTo(const QString &path, QString *errorText);
    // Reads `path` whole first: a file that cannot be read changes nothing.
    // The notes it replaces are kept in the backups folder first; in text-
    // file mode the folder is made to hold the restored notes.
    RestoreReport restoreFrom(const QString &path);

signals:
    // The collection was replaced; `hasListTags` when the new tags hold a
    // saved filter.
    void notesReplaced(bool hasListTags);
    // A note's text was read from its changed file.
    void noteReread(Note *note);
    // A note's file vanished: the note goes to the trash right after this.
    void aboutToTrashNote(Note *note);
    void noteTrashedOutside(Note *note);
    // Notes came or went (the window title counts them).
    void noteCountChanged();
    // Something worth a line in the status bar.
    void statusMessage(const QString &text);

private:
    void setUpTextFolder();
    void textFolderTimerFired();
    // Returns whether the notes were replaced (there were notes of the old
    // account); `freshTags`: the new account starts with no tags.
    bool copyAsideAndChangeAccount(const Settings &before, bool freshTags);
    QString copyDatabaseAside();

    Settings *settings_;
    NoteCollection *collection_;
    TagList tags_;
    std::unique_ptr<NotesFile> file_;
    std::unique_ptr<TextFolder> textFolder_;
    SecretStore *secrets_ = nullptr;
    QNetworkAccessManager *network_ = nullptr;
    SyncEngine *sync_ = nullptr;
    Questions questions;
    QTimer folderTimer;
    bool folderMissing = false;
};
