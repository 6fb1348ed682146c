#pragma once

#include "ihighlighter.h"
#include "tag.h"

#include <QMainWindow>
#include <QPointer>
#include <functional>

class NoteCollection;
class Note;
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
class TagLabel;
class DebugDialog;
class QNetworkAccessManager;
class SyncEngine;
struct Settings;
struct StatusView;

// Questions and warnings the window asks the user. Tests replace them, so
// that no modal box ever waits for a click.
struct Prompts
{
    // Yes/No question; true only for Yes.
    std::function<bool(QWidget *parent, const QString &title, const QString &text)> question;
    std::function<void(QWidget *parent, const QString &title, const QString &text)> warning;
    static Prompts standard();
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

    // IHighlighter
    bool noteTitleExists(const QString &title) const override;

    // For tests and benchmarks.
    static void setPrompts(const Prompts &prompts);
    NoteCollection *noteCollection() const { return collection; }
    TagList &tagList() { return tags; }
    Note *currentNote() const { return current; }
    bool isDatabaseDirty() const { return databaseDirty; }
    bool saveDatabase();
    // Saves the notes, the geometry and the settings, as quitting does.
    void saveAll();
    // Saves the notes and the settings without touching any widget or
    // asking anything, for a process that is being ended from within.
    void saveBeforeUnexpectedExit();

    // Widgets, for tests and benchmarks.
    NoteListView *noteListView() const { return noteList; }
    SimpleLineEdit *searchBox() const { return search; }
    SimpleTextEdit *noteEditor() const { return editor; }
    SimpleListedNote *listView() const { return listedNote; }
    QLabel *countLabel() const { return countInfo; }
    QLabel *modifiedLabel() const { return modifiedInfo; }
    TagLabel *noteTagLabel() const { return noteTagText; }
    TagLabel *filterTagLabel() const { return tagFilterText; }
    QSplitter *mainSplitter() const { return splitter; }
    TagDialog *tagPicker(bool listMode) const;
    TagEditDialog *tagEditor(bool listMode) const;

    // Synchronisation (simplenote_sync.cpp).
    SyncEngine *syncEngine() const { return sync; }
    QNetworkAccessManager *networkManager() const { return network; }
    DebugDialog *debugDialog() const { return debugWindow; }
    QLabel *connectionLabel() const { return connectionStatus; }
    QLabel *connectionPlainLabel() const { return connectionPlain; }
    SimpleButton *connectionButton() const { return connectButton; }

public slots:
    void quitApplication();
    void receiveUdpMsg();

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

    // The service entry points. Without synchronisation they do only their
    // local part: the database becomes dirty, counts are refreshed.
    void noteModify(Note *note);
    void noteDelete(Note *note, bool permanent = false);
    void noteTags(Note *note, bool systemtag = false);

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

protected:
    void closeEvent(QCloseEvent *event) override;
    void timerEvent(QTimerEvent *event) override;

private:
    // Construction (simplenote.cpp).
    void createWidgets();
    void applyDarkStyle();
    void buildLayout();
    void createShortcuts();
    void applyFonts();
    void loadDatabase();
    void restoreGeometry();
    void saveGeometry();
    void applyIconVisibility();
    void updateButtonStates();
    void updateWindowTitle();
    void updateLabels();

    // Flow helpers (simplenote_flow.cpp).
    Note *createNote(const QString &text, bool cursorToEnd);
    void selectNote(Note *note);
    void releaseCurrentNote();
    void selectNextVisibleOrRelease();
    void insertMarkers(const QString &markers);
    void leaveModifiedNote(Note *note);
    void showNote(Note *note);
    void showNoteTags();
    void placeCursor(int position);
    void stopEditTimer();
    void restartEditTimer();
    void noteAboutToGo(Note *note);
    bool ask(const QString &title, const QString &text);
    void warn(const QString &title, const QString &text);

    // Synchronisation (simplenote_sync.cpp).
    void setupSync();
    void showConnectionStatus(const StatusView &view);
    void syncedNoteUpdated(Note *note);
    void syncedNoteRemoved(Note *note);

    Settings *settings;
    NoteCollection *collection;
    TagList tags;
    Note *current = nullptr;
    Note *previousItem = nullptr;
    bool updating = false;
    bool controlsHidden = false;
    bool trayAvailable = false;
    bool databaseDirty = false;
    // Set when the notes file could not be read and could not be kept
    // aside: saving would then destroy it.
    bool saveBlocked = false;
    int editTimer = -1;
    int saveTimer = -1;
    QUdpSocket *instanceSocket = nullptr;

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
    QSplitter *splitter = nullptr;
    QWidget *leftPane = nullptr;

    TagDialog *listTagDialog = nullptr;
    TagDialog *noteTagDialog = nullptr;
    TagEditDialog *listTagEditDialog = nullptr;
    TagEditDialog *noteTagEditDialog = nullptr;

    QNetworkAccessManager *network = nullptr;
    SyncEngine *sync = nullptr;
    DebugDialog *debugWindow = nullptr;
};
