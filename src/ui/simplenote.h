#pragma once

#include "ihighlighter.h"
#include "tag.h"

#include <QMainWindow>
#include <QPointer>
#include <QSystemTrayIcon>
#include <functional>
#include <memory>

class MarkdownDialog;
class Notebook;
class ConfigDialog;
class GlobalHotKeys;
class NoteCollection;
class NoteImporter;
class Note;
class QNetworkAccessManager;
class QNetworkReply;
class RecoverDialog;
class QTimer;
class SecretStore;
class TextFolder;
class QLabel;
class QSplitter;
class QUdpSocket;
class NoteListView;
class SimpleButton;
class SimpleHighlighter;
class SimpleLineEdit;
class SimpleListedNote;
class SimpleTextEdit;
class TagDialog;
class TagEditDialog;
class TagEntry;
class TagLabel;
class DebugDialog;
class QNetworkAccessManager;
class SyncEngine;
class TrayController;
struct HotKeyCombination;
struct Settings;
struct StatusView;

// What to do when the notes could not be saved on the way out.
enum class SaveFailureAnswer { Retry, SaveCopy, QuitWithoutSaving, Cancel };

// Questions and warnings the window asks the user. Tests replace them, so
// that no modal box ever waits for a click.
struct Prompts
{
    // Yes/No question; true only for Yes.
    std::function<bool(QWidget *parent, const QString &title, const QString &text)> question;
    std::function<void(QWidget *parent, const QString &title, const QString &text)> warning;
    // Falls back to `warning` where left unset.
    std::function<void(QWidget *parent, const QString &title, const QString &text)> information;
    // The notes could not be saved before closing or quitting.
    std::function<SaveFailureAnswer(QWidget *parent, const QString &text)> saveFailed;
    // Where to save a copy of the notes; empty when cancelled.
    std::function<QString(QWidget *parent, const QString &suggestedPath)> copyPath;
    static Prompts standard();
    // The ones in force (SimpleNote::setPrompts).
    static const Prompts &active();
};

// The main window: the note list beside (or above) the editor, the search
// row, the tag rows and the button bars. It builds the widgets and wires
// them to the note collection, the tag list and the database; the rules
// themselves live in those classes.
class SimpleNote : public QMainWindow, public IHighlighter
{
    Q_OBJECT

public:
    // The message a second start sends to the running instance.
    static const QByteArray WakeUpMessage;

    explicit SimpleNote(Settings *settings, QWidget *parent = nullptr);
    ~SimpleNote() override;

    // Takes over the single-instance socket; its datagrams wake this window.
    void setInstanceSocket(QUdpSocket *socket);
    bool isSystemTrayAvailable() const { return trayAvailable; }
    // Shows the window the way the user left it (maximized or normal),
    // activates it and brings it to the front.
    void bringForward();

    // Tray and global hot keys (simplenote_desktop.cpp).
    enum HotKeyId { ShowHotKey = 13579, NewNoteHotKey = 13581, SearchHotKey = 13583 };
    GlobalHotKeys *globalHotKeys() const { return hotKeys; }
    bool isHotKeyRegistered(int id) const;
    // Null until a system tray has been seen.
    TrayController *trayController() const { return tray; }
    // Asks again whether there is a system tray, and follows: a tray that
    // came gets the icon, one that went gives the window back.
    void followTrayAvailability();
    // Notes arrived from the service: the tray icon shows it until clicked.
    void setNewNotesFlag(bool on);
    bool hasNewNotesFlag() const;
    // Applies the "systray" and "lighttrayicon" settings: the icon is shown
    // or hidden (switching it off brings the window back), its picture and
    // tooltip are set, the exit button follows.
    void applyTraySettings();
    // Adds a note with the text without showing it or changing the current
    // note, and saves at once; false when the notes could not be saved.
    bool captureNote(const QString &text);

    // IHighlighter
    bool noteTitleExists(const QString &title) const override;

    // For tests and benchmarks.
    static void setPrompts(const Prompts &prompts);
    static const Prompts &prompts();
    // The notes and every rule about keeping them, on disk and on the service.
    Notebook *notebook() const { return core.get(); }
    NoteCollection *noteCollection() const { return collection; }
    TagList &tagList() { return tags; }
    Note *currentNote() const { return current; }
    bool isDatabaseDirty() const;
    // Writes the changes now; a failure is shown.
    bool saveDatabase();
    // Saves the notes, the geometry and the settings, as quitting does.
    void saveAll();
    // Saves the notes and the settings without touching any widget or
    // asking anything, for a process that is being ended from within.
    // Notes that cannot be saved go to a rescue file; what happened is said
    // on standard error.
    void saveBeforeUnexpectedExit();
    // The same without asking anything: the notes go to their file or, when
    // that fails, to a rescue file in the data folder or the temporary
    // folder. Returns true when they reached their own file; `report` gets
    // what happened otherwise, in words for standard error.
    bool saveOrRescue(QString *report);

    // Widgets, for tests and benchmarks.
    NoteListView *noteListView() const { return noteList; }
    SimpleLineEdit *searchBox() const { return search; }
    SimpleTextEdit *noteEditor() const { return editor; }
    SimpleListedNote *listView() const { return listedNote; }
    QLabel *countLabel() const { return countInfo; }
    QLabel *modifiedLabel() const { return modifiedInfo; }
    TagLabel *noteTagLabel() const { return noteTagText; }
    TagEntry *noteTagEntry() const { return tagEntry; }
    TagLabel *filterTagLabel() const { return tagFilterText; }
    QSplitter *mainSplitter() const { return splitter; }
    TagDialog *tagPicker(bool listMode) const;
    TagEditDialog *tagEditor(bool listMode) const;
    // The options and recovery dialogs (null until first opened), the
    // text-file mirror and the keyring, for tests and the other features.
    ConfigDialog *optionsDialog() const { return configDialog.get(); }
    RecoverDialog *recoveryDialog() const { return recoverDialog.get(); }
    TextFolder *textFileMirror() const;
    SecretStore *secretStore() const;

    // Runs the options dialog on a tab (ConfigDialog::Tab) and applies what
    // the user accepted. The account prompt opens it on the Simplenote tab.
    void openConfigDialog(int tab);
    // The note separator typed for a single-file import.
    QString importSeparator() const;

    // Notes in and out (simplenote_io.cpp).
    // The options' "Note Separator:" text, used by importSingleFile.
    void setImportSeparator(const QString &separator) { singleFileSeparator = separator; }
    // The site checked for a newer version (https only); the build's own by default.
    void setUpdateSite(const QString &site) { updateSite = site; }
    void setUpdateTimeout(int milliseconds) { updateTimeoutMs = milliseconds; }
    bool isUpdateCheckPending() const { return updateReply != nullptr; }
    MarkdownDialog *markdownPreview() const { return markdownDialog; }

    // Synchronisation (simplenote_sync.cpp).
    SyncEngine *syncEngine() const;
    QNetworkAccessManager *networkManager() const;
    DebugDialog *debugDialog() const { return debugWindow; }
    QLabel *connectionLabel() const { return connectionStatus; }
    QLabel *connectionPlainLabel() const { return connectionPlain; }
    SimpleButton *connectionButton() const { return connectButton; }

public slots:
    void quitApplication();
    // Asked to end from outside (SIGTERM and the like): nobody can answer a
    // question, so a failed save ends in a rescue file.
    void quitOnSignal();
    void receiveUdpMsg();

    // Tray and global hot keys (simplenote_desktop.cpp). Each register slot
    // (re)registers its hot key from the settings alone.
    void sysTrayActivated(QSystemTrayIcon::ActivationReason reason);
    void showMainWindow();
    void trayAddNewNote();
    void registerHotKey();
    void registerHotNewKey();
    void registerHotSearchKey();
    // Brings the window up, then starts a new note as the add button does.
    void showNewNote();
    // Brings the window up with the cursor in the search box; words that
    // are not null replace its text first.
    void showSearch(const QString &words = QString());

    // Browsing and editing.
    void searchChanged(const QString &str);
    void tagChanged(const QStringList &list, bool isAnd = false);
    void noteTextChanged();
    void noteModified(Note *note);
    void listItemChanged(Note *current, Note *previous);
    void noteSetBold();
    void noteSetItalic();
    void toggleSortType();
    void insertTimestamp();
    void buttonSearchClicked();
    void buttonPinnedClicked();
    void buttonListClicked();
    void buttonAddClicked();
    void buttonDeleteClicked();
    void keyDeletePressed();
    void tagListClicked();
    void tagEditListClicked();
    void tagNoteClicked();
    void tagEditNoteClicked();
    void tagListSelected(const QString &str);
    void tagEditListSelected(bool isAnd);
    void tagNoteSelected(const QString &str);
    void tagEditNoteSelected();
    void tagEditDeleteTag(const QString &tag);
    // Adds the tags typed in the tag entry to the current note.
    void tagTyped(const QString &text);
    void findClicked();
    void findNext();
    void findPrev();
    void previousNote();
    void escapePressed();
    void enterPressed();
    void listMoveUp();
    void listMoveDown();
    void jumpInternalLink(const QString &link);
    void shiftTabClicked();
    void ctrlTabClicked();
    void shiftCtrlTabClicked();
    void setControlVisibility();

    // Options, and the trash (simplenote_config.cpp).
    void buttonConfigClicked();
    void recoverNote();
    void undeleteNote(Note *note);
    void permanentDeleteNote(Note *note);

    // The service entry points. Without synchronisation they do only their
    // local part: the database becomes dirty, counts are refreshed.
    void noteModify(Note *note);
    void noteDelete(Note *note, bool permanent = false);
    void noteTags(Note *note, bool systemtag = false);

    // Notes in and out: imports, backup and restore, print, e-mail, the
    // Markdown preview, the About box and the update check.
    void importTxtFiles();
    void importTxtClicked();
    void importOutlookCsvFile();
    void importToodledoCsvFile();
    void importSingleFile();
    void backupFile();
    void restoreFile();
    void buttonEmailClicked();
    void buttonPrintClicked();
    void buttonMarkdownClicked();
    void buttonAboutClicked();
    void helpClicked();
    // With true, opens the program's web site instead.
    void checkForUpdates(bool flag = false);
    void verifyUpdates();
    // Synchronisation (simplenote_sync.cpp): these forward to the engine.
    void syncNotes();
    void noteLogin();
    void noteIndex();
    void noteGet(Note *note);
    void noteNew(Note *note);
    void processCreateNote();
    void resyncNotes();
    void updateConnectionStatus();
    void buttonConnectClicked();
    void setupSimplenoteAccount();
    // Opens the account settings (0: the first page, 1: the account page).
    void openAccountSettings(int tab);

public:
    // Keeps the tray menu in step before showing or hiding.
    void setVisible(bool visible) override;

protected:
    void closeEvent(QCloseEvent *event) override;
    void timerEvent(QTimerEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    // Construction (simplenote.cpp).
    void createWidgets();
    void applyDarkStyle();
    void buildLayout();
    void createShortcuts();
    void applyFonts();
    void loadDatabase();
    void notesReplaced(bool hasListTags);
    void wireNotebook();
    void restoreGeometry();
    void saveGeometry();
    // Called on a change of layout, before it is built.
    void carryGeometryToUnusedLayout();
    void applyIconVisibility();
    void updateButtonStates();
    void updateWindowTitle();
    void updateLabels();

    // Messages about the files (simplenote_storage.cpp).
    void reportSettingsFileProblem();
    void reportKeptAside(const QString &keptPath, bool saved);
    // Closing (simplenote_closing.cpp).
    bool saveBeforeLeaving();
    void settleEdit();
    void warnAboutDataFolder();
    // The text folder was missing at start: offers to create it.
    void offerToCreateTextFolder();

    // Flow helpers (simplenote_flow.cpp).
    QWidget *noteWidget() const;
    void showNoteWidget(bool list);
    void showNoNote();
    // What the empty editor says while no note is current.
    QString emptyStateText() const;
    Note *rememberedNote() const;
    int splitterShare() const;
    Note *createNote(const QString &text, bool cursorToEnd);
    void selectNote(Note *note);
    void releaseCurrentNote();
    void selectNextVisibleOrRelease();
    void insertMarkers(const QString &markers);
    void leaveModifiedNote(Note *note);
    void showNote(Note *note);
    void showNoteTags();
    // Shows or hides the tag labels and the tag entry.
    void showTagControls();
    void placeCursor(int position);
    void stopEditTimer();
    void restartEditTimer();
    void noteAboutToGo(Note *note);
    bool ask(const QString &title, const QString &text);
    void warn(const QString &title, const QString &text);
    void inform(const QString &title, const QString &text);

    // Options, text files, keyring (simplenote_config.cpp).
    struct OptionChanges;
    void textFileReread(Note *note);
    void showStatus(const QString &text);
    ConfigDialog *createConfigDialog();
    void applyConfigDialog();
    void applyChangedOptions(const Settings &before, const OptionChanges &changes);
    void accountSettingsChanged(const Settings &before);
    void applyProxySettings();
    void hotKeyAndTrayOptionsChanged(const OptionChanges &changes);
    void serviceBeforeOptions();
    void serviceAfterOptions(const OptionChanges &changes);

    // Notes in and out (simplenote_io.cpp).
    void createIoConnections();
    void runImport(const std::function<void(NoteImporter &)> &work);
    void showMarkdown(bool refreshing, bool keepPlace = false);
    void refreshMarkdownPreview();
    // After a change to the current note's text: an open preview follows
    // once the typing settles.
    void markdownTextChanged();
    void showAbout(int tab);
    void updateReplyFinished(QNetworkReply *reply);

    // Synchronisation (simplenote_sync.cpp).
    void setupSync();
    void showConnectionStatus(const StatusView &view);
    void syncedNoteUpdated(Note *note);
    void syncedNoteRemoved(Note *note);

    // Tray and global hot keys (simplenote_desktop.cpp).
    void createTrayAndHotKeys();
    void createTray();
    void registerOneHotKey(int id, bool enabled, const HotKeyCombination &keys);
    void releaseHotKey(int id);
    static int hotKeySlot(int id);
    void hotKeyActivated(int id);
    void trayClicked();
    bool closesToTray() const;

    Settings *settings;
    // Before the members below that refer into it.
    std::unique_ptr<Notebook> core;
    NoteCollection *collection;
    TagList &tags;
    Note *current = nullptr;
    Note *previousItem = nullptr;
    bool updating = false;
    bool controlsHidden = false;
    // Set once the user has settled how to leave; quitting then closes the
    // window without asking again.
    bool leaving = false;
    // Set while an edit is handed to the note being left: the list has
    // already moved on and must stay on the next note.
    bool switchingNote = false;
    // The splitter share from before the controls were hidden; the hidden
    // pane has no size meanwhile.
    int shareBeforeHidden = -1;
    bool trayAvailable = false;
    int editTimer = -1;
    QUdpSocket *instanceSocket = nullptr;
    GlobalHotKeys *hotKeys = nullptr;
    TrayController *tray = nullptr;
    bool hotKeyRegistered[3] = {false, false, false};

    NoteListView *noteList = nullptr;
    SimpleButton *searchMode = nullptr;
    SimpleLineEdit *search = nullptr;
    SimpleTextEdit *editor = nullptr;
    SimpleHighlighter *highlighter = nullptr;
    SimpleListedNote *listedNote = nullptr;
    QLabel *listHelp = nullptr;
    QLabel *countInfo = nullptr;
    QLabel *modifiedInfo = nullptr;
    QLabel *connectionStatus = nullptr;
    QLabel *connectionPlain = nullptr;
    SimpleButton *connectButton = nullptr;
    SimpleButton *emailButton = nullptr;
    SimpleButton *printButton = nullptr;
    SimpleButton *pinButton = nullptr;
    SimpleButton *markdownButton = nullptr;
    QLabel *spacer = nullptr;
    SimpleButton *sharedButton = nullptr;
    SimpleButton *listButton = nullptr;
    SimpleButton *addButton = nullptr;
    SimpleButton *deleteButton = nullptr;
    SimpleButton *configButton = nullptr;
    SimpleButton *aboutButton = nullptr;
    SimpleButton *exitButton = nullptr;
    TagLabel *tagFilterIcon = nullptr;
    TagLabel *tagFilterText = nullptr;
    TagLabel *noteTagIcon = nullptr;
    TagLabel *noteTagText = nullptr;
    TagEntry *tagEntry = nullptr;
    QSplitter *splitter = nullptr;
    QWidget *leftPane = nullptr;

    TagDialog *listTagDialog = nullptr;
    TagDialog *noteTagDialog = nullptr;
    TagEditDialog *listTagEditDialog = nullptr;
    TagEditDialog *noteTagEditDialog = nullptr;

    QString singleFileSeparator;
    MarkdownDialog *markdownDialog = nullptr;
    QTimer *markdownSettle = nullptr;
    QNetworkAccessManager *updateManager = nullptr;
    QNetworkReply *updateReply = nullptr;
    QString updateSite;
    int updateTimeoutMs = 15000;
    // Windows of their own, not children of this one, so that the main
    // window's style sheet does not reach into them.
    std::unique_ptr<ConfigDialog> configDialog;
    std::unique_ptr<RecoverDialog> recoverDialog;
    // The engine of `core`, once synchronisation is set up.
    SyncEngine *sync = nullptr;
    DebugDialog *debugWindow = nullptr;
};
