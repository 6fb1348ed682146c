#pragma once

#include "ihighlighter.h"
#include "tag.h"

#include <QMainWindow>
#include <QPointer>
#include <QSystemTrayIcon>
#include <functional>

class GlobalHotKeys;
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
class TrayController;
struct HotKeyCombination;
struct Settings;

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

    // Tray and global hot keys (simplenote_desktop.cpp).
    enum HotKeyId { ShowHotKey = 13579, NewNoteHotKey = 13581, SearchHotKey = 13583 };
    GlobalHotKeys *globalHotKeys() const { return hotKeys; }
    bool isHotKeyRegistered(int id) const;
    // Null without a system tray.
    TrayController *trayController() const { return tray; }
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

public slots:
    void quitApplication();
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

    // Tray and global hot keys (simplenote_desktop.cpp).
    void createTrayAndHotKeys();
    void registerOneHotKey(int id, bool enabled, const HotKeyCombination &keys);
    void hotKeyActivated(int id);
    void trayClicked();
    bool closesToTray() const;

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
    QSplitter *splitter = nullptr;
    QWidget *leftPane = nullptr;

    TagDialog *listTagDialog = nullptr;
    TagDialog *noteTagDialog = nullptr;
    TagEditDialog *listTagEditDialog = nullptr;
    TagEditDialog *noteTagEditDialog = nullptr;
};
