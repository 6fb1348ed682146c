/*
 * The main window of the program. It builds the search field, note list, editor and button rows
 * around a Notebook, which owns the note collection, tags, notes file, text folder and
 * synchronisation. The constructor's steps run in a fixed order: the tray first, then widgets,
 * style, layout, shortcuts, fonts and the notebook's signals, and only then the database load.
 * Every question or message goes through the replaceable Prompts table. Geometry and the current
 * note are written back into the settings, and a UDP datagram can bring the window forward.
 */
#include "simplenote.h"

#include "config.h"
#include "configdialog.h"
#include "darkstyle.h"
#include "datadirectory.h"
#include "debugdialog.h"
#include "notebook.h"
#include "notecollection.h"
#include "notedatabase.h"
#include "notelistview.h"
#include "recoverdialog.h"
#include "settings.h"
#include "simplebutton.h"
#include "simplehighlighter.h"
#include "simplelineedit.h"
#include "simplelistednote.h"
#include "simpletextedit.h"
#include "syncengine.h"
#include "tagdialogs.h"
#include "textfolder.h"
#include "windowtitle.h"

#include <QApplication>
#include <QBoxLayout>
#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QShortcut>
#include <QSplitter>
#include <QStyleFactory>
#include <QTimer>
#include <QUdpSocket>

// The datagram body that makes receiveUdpMsg bring the window forward.
const QByteArray SimpleNote::WakeUpMessage = QByteArrayLiteral("FbhdiUxjwfaOzbqb");

namespace {

// A function-level static set to the standard boxes on first use. Prompts::active,
// SimpleNote::prompts and setPrompts all read or replace this one table.
Prompts &activePrompts()
{
    static Prompts prompts = Prompts::standard();
    return prompts;
}

// The style is matched by substring, so "Bold Italic" sets both flags. A point size of 0 or less
// leaves the family's default size.
QFont fontFrom(const QString &family, const QString &style, int pointSize)
{
    QFont font(family);
    if (pointSize > 0)
        font.setPointSize(pointSize);
    font.setBold(style.contains(QLatin1String("Bold")));
    font.setItalic(style.contains(QLatin1String("Italic")));
    return font;
}

// Wide enough for every short date the list can show, in the month names
// and day-period words of the current locale: every two-digit day of every
// month, this year and another year, and every hour of the day.
int dateColumnWidth(const QFont &font)
{
    const QFontMetrics metrics(font);
    const QLocale locale;
    const QDate thisYear(2028, 1, 1);
    const QDate otherYear(2030, 1, 1);
    int widest = 0;
    for (int month = 1; month <= 12; ++month) {
        const int days = QDate(thisYear.year(), month, 1).daysInMonth();
        for (int day = 10; day <= days; ++day) {
            const QDateTime time(QDate(thisYear.year(), month, day), QTime(12, 0));
            for (const QDate &today : {thisYear, otherYear})
                widest = qMax(widest,
                              metrics.horizontalAdvance(Note::shortDateText(time, today, locale)));
        }
    }
    for (int hour = 0; hour < 24; ++hour) {
        // Each hour is measured at minute 59 against the reference year itself.
        const QDateTime time(thisYear, QTime(hour, 59));
        widest =
            qMax(widest, metrics.horizontalAdvance(Note::shortDateText(time, thisYear, locale)));
    }
    // Room for the cell's margins on either side.
    return widest + 12;
}

// An empty label of fixed width used as a gap. buildLayout creates new ones on each rebuild, and
// the old ones go with the old central widget.
QLabel *fixedSpace(int width)
{
    auto *label = new QLabel;
    label->setFixedWidth(width);
    return label;
}

} // namespace

Prompts Prompts::standard()
{
    Prompts p;
    // Any answer but Yes, including closing the box, counts as No.
    p.question = [](QWidget *parent, const QString &title, const QString &text) {
        return QMessageBox::question(parent, title, text, QMessageBox::Yes | QMessageBox::No,
                                     QMessageBox::No) == QMessageBox::Yes;
    };
    p.warning = [](QWidget *parent, const QString &title, const QString &text) {
        QMessageBox::warning(parent, title, text);
    };
    p.information = [](QWidget *parent, const QString &title, const QString &text) {
        QMessageBox::information(parent, title, text);
    };
    // A box that is closed, or answered with Cancel, gives Cancel, because only the three named
    // buttons are matched.
    p.saveFailed = [](QWidget *parent, const QString &text) {
        QMessageBox box(QMessageBox::Critical, ProductName, text, QMessageBox::NoButton, parent);
        QPushButton *retry = box.addButton(QMessageBox::Retry);
        QPushButton *copy =
            box.addButton(QStringLiteral("Save a &Copy..."), QMessageBox::ActionRole);
        QPushButton *discard =
            box.addButton(QStringLiteral("&Quit Without Saving"), QMessageBox::DestructiveRole);
        box.addButton(QMessageBox::Cancel);
        box.setDefaultButton(retry);
        box.exec();
        if (box.clickedButton() == retry)
            return SaveFailureAnswer::Retry;
        if (box.clickedButton() == copy)
            return SaveFailureAnswer::SaveCopy;
        if (box.clickedButton() == discard)
            return SaveFailureAnswer::QuitWithoutSaving;
        return SaveFailureAnswer::Cancel;
    };
    // An empty path is returned when the file dialog is cancelled.
    p.copyPath = [](QWidget *parent, const QString &suggestedPath) {
        return QFileDialog::getSaveFileName(parent, QStringLiteral("Save a Copy of the Notes"),
                                            suggestedPath,
                                            QStringLiteral("Notes (*.xml);;All files (*)"));
    };
    return p;
}

const Prompts &Prompts::active()
{
    return activePrompts();
}

void SimpleNote::setPrompts(const Prompts &prompts)
{
    // Hooks left unset answer as a cautious user would, without a box: No,
    // nothing to say, Cancel. A test that sets only what it looks at can
    // then never end in an empty function call.
    Prompts p = prompts;
    if (!p.question)
        p.question = [](QWidget *, const QString &, const QString &) { return false; };
    if (!p.warning)
        p.warning = [](QWidget *, const QString &, const QString &) {};
    if (!p.information)
        p.information = p.warning;
    if (!p.saveFailed)
        p.saveFailed = [](QWidget *, const QString &) { return SaveFailureAnswer::Cancel; };
    if (!p.copyPath)
        p.copyPath = [](QWidget *, const QString &) { return QString(); };
    activePrompts() = p;
}

const Prompts &SimpleNote::prompts()
{
    return activePrompts();
}

bool SimpleNote::ask(const QString &title, const QString &text)
{
    return activePrompts().question(this, title, text);
}

void SimpleNote::warn(const QString &title, const QString &text)
{
    activePrompts().warning(this, title, text);
}

void SimpleNote::inform(const QString &title, const QString &text)
{
    const Prompts &p = activePrompts();
    (p.information ? p.information : p.warning)(this, title, text);
}

SimpleNote::SimpleNote(Settings *settings, QWidget *parent)
    : QMainWindow(parent)
    , settings(settings)
    , core(std::make_unique<Notebook>(settings))
    , collection(core->collection())
    , tags(core->tags())
{
    // Both themes are drawn with Fusion; the dark one has set it already,
    // together with its palette, which setting it again would reset.
    if (QApplication::style()->objectName().compare(QLatin1String("fusion"), Qt::CaseInsensitive) !=
        0)
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    // Run before the tray, widgets and notebook are set up, while the settings are already
    // available.
    dataDirectory(settings);
    warnAboutDataFolder();
    if (!settings->darkMode) {
        QPalette p = palette();
        p.setColor(QPalette::Window, QColor(208, 208, 208));
        setPalette(p);
    }
    // Set before the window is first shown, when changing window flags needs no re-show.
    if (settings->alwaysontop)
        setWindowFlag(Qt::WindowStaysOnTopHint, true);
    // Before the widgets: the exit button is shown only with a tray.
    createTrayAndHotKeys();

    // The widgets must exist before the dark style and layout work on them, and the layout before
    // the fonts size the date column.
    createWidgets();
    if (settings->darkMode)
        applyDarkStyle();
    buildLayout();
    createShortcuts();
    createIoConnections();
    applyFonts();
    // The notebook's signals are connected before the load, so whatever the load sends reaches the
    // window.
    wireNotebook();

    loadDatabase();
    reportSettingsFileProblem();
    updateButtonStates();
    updateWindowTitle();
    // With notes present the list takes focus for keyboard navigation; otherwise the empty editor
    // does.
    if (collection->nonDeletedCount() > 0)
        noteList->setFocus();
    else
        editor->setFocus();

    // Column 1 of the list is the modification date.
    noteList->setColumnHidden(1, !settings->showmodifydate);
    core->startTextFolder();
    // Geometry is restored after the layout, so the splitter sizes from buildLayout already apply.
    restoreGeometry();
    setupSync();
}

SimpleNote::~SimpleNote()
{
    // The editor and its highlighter ask the window about notes while they
    // are destroyed; make sure there are none left to ask about.
    current = nullptr;
    sync = nullptr;
    collection = nullptr;
    // The notebook goes before the child widgets, which are destroyed later by the base class.
    core.reset();
    delete debugWindow;
}

void SimpleNote::createWidgets()
{
    // searchmode true means AND. The icon and tooltip describe the current mode and name the other
    // one, which a click switches to.
    searchMode = new SimpleButton(settings->searchmode ? QStringLiteral(":/note/search_and.png")
                                                       : QStringLiteral(":/note/search_or.png"),
                                  settings->searchmode
                                      ? QStringLiteral("Search (multi-word AND), click for (OR)")
                                      : QStringLiteral("Search (multi-word OR), click for (AND)"));
    connect(searchMode, &SimpleButton::clicked, this, &SimpleNote::buttonSearchClicked);

    search = new SimpleLineEdit;
    search->setPlaceholderText(QStringLiteral("Search (Ctrl+F)"));
    // The search field's arrow and Escape keys steer the note list, so the list can be walked
    // without leaving the field.
    connect(search, &QLineEdit::textChanged, this, &SimpleNote::searchChanged);
    connect(search, &SimpleLineEdit::upPressed, this, &SimpleNote::listMoveUp);
    connect(search, &SimpleLineEdit::downPressed, this, &SimpleNote::listMoveDown);
    connect(search, &SimpleLineEdit::escPressed, this, &SimpleNote::escapePressed);

    noteList = new NoteListView;
    // The list shares the collection's model and selection model, so selecting a row is the
    // collection's own current-note change.
    noteList->setModel(collection->model());
    noteList->setSelectionModel(collection->selectionModel());
    noteList->setEditTriggers(QAbstractItemView::NoEditTriggers);

    countInfo = new QLabel;
    countInfo->setMaximumHeight(24);
    countInfo->setToolTip(QStringLiteral("Words : characters in the current note"));
    modifiedInfo = new QLabel;
    modifiedInfo->setMaximumHeight(24);

    // Mouse tracking lets the editor see the pointer without a button pressed, as its internal
    // links need.
    editor = new SimpleTextEdit;
    editor->setMouseTracking(true);
    editor->setAutoIndent(settings->autoindent);
    editor->setInternalLinks(settings->internallink);
    editor->setRightToLeft(settings->righttoleft);
    connect(editor, &QPlainTextEdit::textChanged, this, &SimpleNote::noteTextChanged);
    connect(editor, &SimpleTextEdit::jumpInternalLink, this, &SimpleNote::jumpInternalLink);

    // Built over the editor and hidden. Only one of the two views of a note is visible at a time.
    listedNote = new SimpleListedNote(editor);
    listedNote->hide();
    listHelp = new QLabel(
        QStringLiteral(" Enter (edit)   + / = (add)   - / DEL (delete)   Shift-Up   Shift-Down"));
    listHelp->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    // Three pixels taller than one line of text, room for the sunken frame.
    listHelp->setFixedHeight(listHelp->fontMetrics().height() + 3);
    listHelp->setAlignment(Qt::AlignVCenter | Qt::AlignLeft);
    listHelp->hide();

    connectionStatus = new QLabel;
    connectionPlain = new QLabel;

    // Buttons whose features arrive later are shown, but disabled.
    const auto later = [](SimpleButton *button) {
        button->setEnabled(false);
        return button;
    };
    connectButton = later(new SimpleButton(QStringLiteral(":/note/db.png"), QString()));
    connectButton->setMinimumHeight(24);
    emailButton = new SimpleButton(QStringLiteral(":/note/email.png"),
                                   QStringLiteral("Email Current Note (Ctrl-E)"));
    printButton = new SimpleButton(QStringLiteral(":/note/printer.png"),
                                   QStringLiteral("Print Current Note (Ctrl-P)"));
    pinButton = new SimpleButton(QStringLiteral(":/note/pinned.png"),
                                 QStringLiteral("Pin Current Note (Alt-P)"));
    connect(pinButton, &SimpleButton::clicked, this, &SimpleNote::buttonPinnedClicked);
    markdownButton = new SimpleButton(QStringLiteral(":/note/markdown.png"),
                                      QStringLiteral("\"Markdown\" Current Note (Ctrl-M)"));
    spacer = fixedSpace(4);
    sharedButton =
        new SimpleButton(QStringLiteral(":/note/group.png"), QStringLiteral("Shared Note"));
    listButton = new SimpleButton(QStringLiteral(":/note/tick_bw.png"),
                                  QStringLiteral("Make List Note (Alt-L)"));
    connect(listButton, &SimpleButton::clicked, this, &SimpleNote::buttonListClicked);
    addButton =
        new SimpleButton(QStringLiteral(":/note/add.png"), QStringLiteral("Add New Note (Ctrl-N)"));
    addButton->setMinimumHeight(24);
    connect(addButton, &SimpleButton::clicked, this, &SimpleNote::buttonAddClicked);
    deleteButton = new SimpleButton(QStringLiteral(":/note/delete.png"),
                                    QStringLiteral("Delete Current Note (Ctrl-D)"));
    deleteButton->setMinimumHeight(24);
    connect(deleteButton, &SimpleButton::clicked, this, &SimpleNote::buttonDeleteClicked);
    configButton = new SimpleButton(QStringLiteral(":/note/config.png"),
                                    QStringLiteral("Options... (Ctrl-O)"));
    configButton->setMinimumHeight(24);
    connect(configButton, &SimpleButton::clicked, this, &SimpleNote::buttonConfigClicked);
    aboutButton = new SimpleButton(QStringLiteral(":/note/information.png"),
                                   QStringLiteral("About VantelNotes... (Ctrl-Shift-A)"));
    aboutButton->setMinimumHeight(24);
    exitButton = new SimpleButton(QStringLiteral(":/note/exit.png"),
                                  QStringLiteral("Exit VantelNotes (Ctrl-Q)"));
    exitButton->setMinimumHeight(24);
    connect(exitButton, &SimpleButton::clicked, this, &SimpleNote::quitApplication);

    const QPixmap tagPicture(QStringLiteral(":/note/tag.png"));
    tagFilterIcon = new TagLabel(tagPicture);
    tagFilterIcon->setToolTip(QStringLiteral("Select a tag"));
    tagFilterText = new TagLabel;
    // The filter label starts at the "all notes" tag entry, the same value notesReplaced compares
    // against.
    tagFilterText->setText(TagList::AllNotes);
    tagFilterText->setToolTip(QStringLiteral("Select and edit tags"));
    noteTagIcon = new TagLabel(tagPicture);
    noteTagIcon->setToolTip(QStringLiteral("Select a tag for current note"));
    noteTagText = new TagLabel;
    noteTagText->setText(QStringLiteral("Add tag..."));
    noteTagText->setToolTip(QStringLiteral("Select and edit tags for current note"));
    connect(tagFilterIcon, &TagLabel::tagLabelClicked, this, &SimpleNote::tagListClicked);
    connect(tagFilterText, &TagLabel::tagLabelClicked, this, &SimpleNote::tagEditListClicked);
    connect(noteTagIcon, &TagLabel::tagLabelClicked, this, &SimpleNote::tagNoteClicked);
    connect(noteTagText, &TagLabel::tagLabelClicked, this, &SimpleNote::tagEditNoteClicked);

    highlighter = new SimpleHighlighter(editor->document(), settings->darkMode);
    // The highlighter asks the window about notes by title, which is why the destructor clears the
    // collection pointer before the widgets go.
    highlighter->setNoteLookup(this);
}

void SimpleNote::applyDarkStyle()
{
    // Window-wide colours first; the list, editor and fields then get their own darker or lighter
    // shades.
    setStyleSheet(QStringLiteral("background-color: #101010; color: white;"));
    noteList->setStyleSheet(DarkStyle::NoteList);
    editor->setStyleSheet(QStringLiteral("background-color: #202020; color: white;"));
    listedNote->setStyleSheet(DarkStyle::list(QStringLiteral("#202020")));
    const QString field = QStringLiteral("background-color: #303030; color: white;");
    search->setStyleSheet(field);
    tagFilterText->setStyleSheet(field);
    noteTagText->setStyleSheet(field);
}

void SimpleNote::buildLayout()
{
    // Rebuilt from scratch when the layout options change: the widgets stay,
    // only the boxes around them are new.
    const bool onTop = settings->displaymode != 0;
    auto *central = new QWidget;
    auto *outer = new QVBoxLayout(central);
    outer->setContentsMargins(2, 2, 2, 2);
    outer->setSpacing(0);

    auto *searchRow = new QHBoxLayout;
    searchRow->setContentsMargins(0, 0, 0, 0);
    searchRow->setSpacing(4);
    // New spacer labels on each build, since the old ones are deleted with the old central widget.
    searchRow->addWidget(fixedSpace(4));
    searchRow->addWidget(searchMode);
    searchRow->addWidget(search, 10);
    searchRow->addWidget(pinButton);
    searchRow->addWidget(markdownButton);
    searchRow->addWidget(emailButton);
    searchRow->addWidget(printButton);
    if (!onTop)
        searchRow->addWidget(fixedSpace(4));

    auto *filterRow = new QHBoxLayout;
    filterRow->setContentsMargins(0, 0, 0, 0);
    filterRow->setSpacing(0);
    filterRow->addWidget(tagFilterIcon);
    filterRow->addWidget(tagFilterText, 10);

    auto *noteTagRow = new QHBoxLayout;
    noteTagRow->setContentsMargins(0, 0, 0, 0);
    noteTagRow->setSpacing(0);
    noteTagRow->addWidget(noteTagIcon);
    noteTagRow->addWidget(noteTagText, 10);
    // Keeps the buttons at the right end while the tag labels are hidden.
    noteTagRow->addStretch();
    noteTagRow->addWidget(spacer);
    noteTagRow->addWidget(sharedButton);
    noteTagRow->addWidget(fixedSpace(4));
    noteTagRow->addWidget(listButton);

    auto *notePane = new QWidget;
    auto *noteBox = new QVBoxLayout(notePane);
    noteBox->setContentsMargins(0, 0, 0, 0);
    noteBox->setSpacing(0);
    noteBox->addLayout(noteTagRow);
    noteBox->addWidget(editor, 10);
    noteBox->addWidget(listedNote, 10);
    noteBox->addWidget(listHelp);

    // A vertical splitter stacks list over editor; a horizontal one puts them side by side.
    splitter = new QSplitter(onTop ? Qt::Vertical : Qt::Horizontal);
    splitter->setHandleWidth(2);
    splitter->setChildrenCollapsible(false);
    int share = onTop ? settings->vsplit : settings->hsplit;
    // The saved share is kept between 5 and 95 percent, so neither pane starts squeezed away. A
    // stored 120 becomes 95.
    share = qBound(5, share, 95);

    if (onTop) {
        outer->addLayout(searchRow);
        outer->addSpacing(2);
        outer->addLayout(filterRow);
        splitter->addWidget(noteList);
        splitter->addWidget(notePane);
        outer->addWidget(splitter, 10);
        auto *bar = new QHBoxLayout;
        bar->setContentsMargins(0, 0, 0, 0);
        bar->setSpacing(2);
        bar->addWidget(addButton);
        bar->addWidget(deleteButton);
        bar->addSpacing(6);
        bar->addWidget(countInfo);
        bar->addSpacing(12);
        bar->addWidget(modifiedInfo, 10);
        bar->addWidget(connectionStatus);
        bar->addWidget(connectionPlain);
        bar->addWidget(connectButton);
        bar->addSpacing(8);
        bar->addWidget(configButton);
        bar->addSpacing(2);
        bar->addWidget(aboutButton);
        bar->addSpacing(2);
        bar->addWidget(exitButton);
        bar->addSpacing(4);
        outer->addLayout(bar);
        // No left pane in this mode; setControlVisibility checks for null before using it.
        leftPane = nullptr;
    } else {
        leftPane = new QWidget;
        auto *left = new QVBoxLayout(leftPane);
        left->setContentsMargins(0, 0, 0, 0);
        left->setSpacing(0);
        left->addLayout(searchRow);
        left->addSpacing(2);
        left->addLayout(filterRow);
        left->addWidget(noteList, 10);
        auto *leftBar = new QHBoxLayout;
        leftBar->setSpacing(4);
        leftBar->addWidget(addButton);
        leftBar->addWidget(deleteButton);
        leftBar->addStretch(10);
        leftBar->addWidget(connectionStatus);
        leftBar->addWidget(connectButton);
        leftBar->addSpacing(8);
        left->addLayout(leftBar);

        auto *right = new QWidget;
        auto *rightBox = new QVBoxLayout(right);
        rightBox->setContentsMargins(0, 0, 0, 0);
        rightBox->setSpacing(0);
        rightBox->addWidget(notePane, 10);
        auto *rightBar = new QHBoxLayout;
        rightBar->setSpacing(8);
        rightBar->addWidget(countInfo);
        rightBar->addSpacing(12);
        rightBar->addWidget(modifiedInfo, 10);
        rightBar->addWidget(connectionPlain);
        rightBar->addWidget(configButton);
        rightBar->addWidget(aboutButton);
        rightBar->addWidget(exitButton);
        rightBar->addSpacing(4);
        rightBox->addLayout(rightBar);

        // Right-to-left puts the editor first.
        if (settings->righttoleft) {
            splitter->addWidget(right);
            splitter->addWidget(leftPane);
        } else {
            splitter->addWidget(leftPane);
            splitter->addWidget(right);
        }
        outer->addWidget(splitter, 10);
    }
    splitter->setStretchFactor(0, share);
    splitter->setStretchFactor(1, 100 - share);
    // The vertical split divides the window height and the horizontal split its width. A height of
    // 1000 with share 40 gives sizes of 400 and 600.
    const int total = onTop ? settings->vheight : settings->hwidth;
    splitter->setSizes({total * share / 100, total * (100 - share) / 100});

    QWidget *old = centralWidget();
    // The reused widgets were already moved into the new boxes, so deleting the old central widget
    // takes only the old boxes and spacers.
    setCentralWidget(central);
    delete old;
    for (TagLabel *label : {tagFilterIcon, tagFilterText, noteTagIcon, noteTagText})
        label->setVisible(settings->tagsupport && !controlsHidden);
    applyIconVisibility();
}

void SimpleNote::createShortcuts()
{
    // Window-wide context, so each key works wherever focus is inside the window, including the
    // list and the editor.
    const auto bind = [this](const QKeySequence &keys, auto slot) {
        auto *shortcut = new QShortcut(keys, this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, slot);
    };
    bind(QKeySequence(QStringLiteral("Ctrl+N")), &SimpleNote::buttonAddClicked);
    bind(QKeySequence(QStringLiteral("Ctrl+D")), &SimpleNote::buttonDeleteClicked);
    bind(QKeySequence(Qt::Key_Delete), &SimpleNote::keyDeletePressed);
    bind(QKeySequence(QStringLiteral("Ctrl+B")), &SimpleNote::noteSetBold);
    bind(QKeySequence(QStringLiteral("Ctrl+I")), &SimpleNote::noteSetItalic);
    bind(QKeySequence(QStringLiteral("Ctrl+Shift+S")), &SimpleNote::toggleSortType);
    bind(QKeySequence(QStringLiteral("Ctrl+Shift+U")), &SimpleNote::insertTimestamp);
    bind(QKeySequence(QStringLiteral("Ctrl+Up")), &SimpleNote::listMoveUp);
    bind(QKeySequence(QStringLiteral("Ctrl+Down")), &SimpleNote::listMoveDown);
    bind(QKeySequence(QStringLiteral("Ctrl+G")), [this] { editor->jumpLink(); });
    bind(QKeySequence(QStringLiteral("Ctrl+T")), &SimpleNote::tagListClicked);
    bind(QKeySequence(QStringLiteral("Ctrl+Shift+T")), &SimpleNote::tagEditListClicked);
    bind(QKeySequence(QStringLiteral("Ctrl+Y")), &SimpleNote::tagNoteClicked);
    bind(QKeySequence(QStringLiteral("Ctrl+Shift+Y")), &SimpleNote::tagEditNoteClicked);
    // Shift+Tab can arrive as Backtab, so both forms are bound to the same slot.
    bind(QKeySequence(Qt::SHIFT | Qt::Key_Backtab), &SimpleNote::shiftTabClicked);
    bind(QKeySequence(Qt::SHIFT | Qt::Key_Tab), &SimpleNote::shiftTabClicked);
    bind(QKeySequence(Qt::CTRL | Qt::Key_Tab), &SimpleNote::ctrlTabClicked);
    bind(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab), &SimpleNote::shiftCtrlTabClicked);
    bind(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab), &SimpleNote::shiftCtrlTabClicked);
    bind(QKeySequence(Qt::Key_F11), &SimpleNote::setControlVisibility);
    bind(QKeySequence(QStringLiteral("Alt+P")), &SimpleNote::buttonPinnedClicked);
    bind(QKeySequence(QStringLiteral("Alt+L")), &SimpleNote::buttonListClicked);
    bind(QKeySequence(QStringLiteral("Ctrl+F")), &SimpleNote::findClicked);
    bind(QKeySequence(QStringLiteral("Ctrl+L")), &SimpleNote::findClicked);
    bind(QKeySequence(Qt::Key_F3), &SimpleNote::findNext);
    bind(QKeySequence(Qt::SHIFT | Qt::Key_F3), &SimpleNote::findPrev);
    bind(QKeySequence(QStringLiteral("Ctrl+Left")), &SimpleNote::previousNote);
    // Escape, Enter and Return are taken at window level, so they reach escapePressed and
    // enterPressed from any widget.
    bind(QKeySequence(Qt::Key_Escape), &SimpleNote::escapePressed);
    bind(QKeySequence(Qt::Key_Enter), &SimpleNote::enterPressed);
    bind(QKeySequence(Qt::Key_Return), &SimpleNote::enterPressed);
    bind(QKeySequence(QStringLiteral("Ctrl+Q")), &SimpleNote::quitApplication);
    bind(QKeySequence(QStringLiteral("Ctrl+O")), &SimpleNote::buttonConfigClicked);
}

void SimpleNote::applyFonts()
{
    const QFont listFont =
        fontFrom(settings->listFontFamily, settings->listFontStyle, settings->listfontsize);
    noteList->setFont(listFont);
    search->setFont(listFont);
    collection->model()->setListFont(listFont);
    QFont small = listFont;
    // The date column is measured in a font 3 points smaller than the list font, so 10 points
    // gives 7. Sizes of 3 or less are used as they are.
    if (settings->listfontsize > 3)
        small.setPointSize(settings->listfontsize - 3);
    noteList->setColumnWidth(1, dateColumnWidth(small));

    const QFont noteFont =
        fontFrom(settings->noteFontFamily, settings->noteFontStyle, settings->notefontsize);
    // Formatting the shown text afresh reports the text as changed; it is
    // not an edit of the note.
    const QScopedValueRollback<bool> notAnEdit(updating, true);
    // The rollback restores the old value of updating when applyFonts returns.
    editor->setNoteFont(noteFont);
    listedNote->setFont(noteFont);
    highlighter->setOptions(settings->internallink, settings->textformat, settings->notefontsize);
}

void SimpleNote::wireNotebook()
{
    connect(collection, &NoteCollection::currentNoteChanged, this, &SimpleNote::listItemChanged);
    connect(collection, &NoteCollection::aboutToDeleteNote, this, &SimpleNote::noteAboutToGo);
    // Runs before the old notes are destroyed, so the window holds no pointer to any of them
    // afterwards.
    connect(collection, &NoteCollection::aboutToReplaceAll, this, [this] {
        current = nullptr;
        previousItem = nullptr;
        showNoNote();
    });
    connect(core.get(), &Notebook::notesReplaced, this, &SimpleNote::notesReplaced);
    connect(core.get(), &Notebook::noteCountChanged, this, &SimpleNote::updateWindowTitle);
    connect(core.get(), &Notebook::noteReread, this, &SimpleNote::textFileReread);
    connect(core.get(), &Notebook::statusMessage, this, &SimpleNote::showStatus);
    // A note whose file vanished: the window lets go of it first, so that
    // leaving it hands nothing on.
    connect(core.get(), &Notebook::aboutToTrashNote, this, [this](Note *note) {
        if (note == current)
            current = nullptr;
    });
    connect(core.get(), &Notebook::noteTrashedOutside, this, [this] {
        if (!current)
            releaseCurrentNote();
    });
    NotesFile *file = core->notesFile();
    connect(file, &NotesFile::keptAside, this, &SimpleNote::reportKeptAside);
    connect(file, &NotesFile::saveFailed, this, [this](const QString &path, const QString &error) {
        warn(ProductName,
             tr("The notes could not be saved to %1:\n%2\n\nVantelNotes tries again every "
                "minute, and when you quit.")
                 .arg(path, error));
    });

    Notebook::Questions questions;
    // Yes lets the notes whose files vanished be deleted; No recreates their text files from the
    // stored notes.
    questions.trashVanishedFiles = [this](int count) {
        return ask(ProductName,
                   QStringLiteral("There are %1 notes to be deleted.  Are you sure the directory "
                                  "is correct?\n\nClick Yes to continue and delete notes.\nClick "
                                  "No to recreate text files (.txt) from stored notes.")
                       .arg(count));
    };
    questions.removeNotesGoneFromService = [this](int count) {
        return ask(ProductName,
                   tr("%1 notes on this computer are no longer in your Simplenote "
                      "account.\n\nRemove them here too?")
                       .arg(count));
    };
    questions.oldNotesNotCopied = [this](const QString &oldEmail, const QString &newEmail) {
        warn(ProductName,
             tr("The notes of %1 could not be copied aside, so they are kept on this computer "
                "and will be uploaded to %2 as new notes.")
                 .arg(oldEmail, newEmail));
    };
    questions.keepOldAccountNotes = [this](const QString &oldEmail, const QString &newEmail,
                                           const QString &copyPath, int count) {
        return ask(ProductName,
                   tr("The Simplenote account changed from %1 to %2.\nA copy of all notes "
                      "was kept in:\n%3\n\nKeep the %4 notes of %1 on this computer?\n\n"
                      "Click Yes to keep them: they are uploaded to %2 as new notes.\n"
                      "Click No to remove them from this computer (the copy stays).")
                       .arg(oldEmail, newEmail, QDir::toNativeSeparators(copyPath))
                       .arg(count));
    };
    core->setQuestions(questions);
    // A folder that went away (an unplugged disk, a renamed folder) would
    // look as if every note had been deleted: text files are off until the
    // options name a folder again.
    if (core->textFolderWasMissing()) {
        warn(ProductName,
             QStringLiteral("Data directory doesn't exist.\nPlease enter a new "
                            "directory in the options."));
    }
}

void SimpleNote::loadDatabase()
{
    // Only an unreadable file is reported here; other results need nothing from the user.
    const DatabaseLoad load = core->load();
    if (load.result != DatabaseReadResult::Unreadable)
        return;
    // With no moved-aside copy, the file is still in place. The warning then says the program will
    // not save over it.
    if (load.movedAsidePath.isEmpty()) {
        warn(ProductName,
             QStringLiteral("The notes file could not be read:\n%1\n\n%2\n\nVantelNotes "
                            "will not save over it. Please close the program and "
                            "check the file.")
                 .arg(core->notesFile()->path(), load.errorText));
    } else {
        warn(ProductName,
             QStringLiteral("The notes file could not be read (%1).\n\nIt was kept, "
                            "unchanged, as:\n%2\n\nVantelNotes starts with no notes.")
                 .arg(load.errorText, load.movedAsidePath));
    }
}

void SimpleNote::notesReplaced(bool hasListTags)
{
    // The list has let go of the notes that went (aboutToReplaceAll). New
    // notes come unfiltered; only a search or a filter left from the notes
    // before needs undoing (at 100,000 notes each is a pass over all).
    if (!search->text().isEmpty()) {
        // updating is raised for the clear, which fires textChanged into searchChanged.
        updating = true;
        search->clear();
        updating = false;
    }
    if (!collection->searchWords().isEmpty()) {
        collection->search(QString());
        highlighter->setSearchWords(collection->searchWords());
    }
    // A saved filter is applied once the notes are in place; at start,
    // once the window is built.
    if (hasListTags) {
        if (isVisible())
            tagEditListSelected(false);
        else
            QTimer::singleShot(0, this, [this] { tagEditListSelected(false); });
    } else if (collection->tagFilterLabel() != TagList::AllNotes) {
        collection->filterByTags({TagList::AllNotes}, false);
        tagFilterText->setText(TagList::AllNotes);
    }
    Note *start = rememberedNote();
    // Without a remembered note the first visible one becomes current; with an empty list, none
    // does.
    if (!start)
        start = collection->firstVisible();
    if (start)
        collection->setCurrentNote(start);
}

bool SimpleNote::isDatabaseDirty() const
{
    return core->isDirty();
}

TextFolder *SimpleNote::textFileMirror() const
{
    return core->textFolder();
}

SecretStore *SimpleNote::secretStore() const
{
    return core->secretStore();
}

SyncEngine *SimpleNote::syncEngine() const
{
    // core is null once the destructor has reset it, and this can still be asked during teardown.
    return core ? core->syncEngine() : nullptr;
}

QNetworkAccessManager *SimpleNote::networkManager() const
{
    return core->network();
}

bool SimpleNote::saveDatabase()
{
    const NotesFile::Outcome outcome = core->save();
    // Files kept aside are reported even when the save worked.
    if (!outcome.keptAside.isEmpty())
        reportKeptAside(outcome.keptAside, outcome.ok);
    if (!outcome.ok) {
        warn(ProductName,
             QStringLiteral("The notes could not be saved to %1:\n%2")
                 .arg(core->notesFile()->path(), outcome.errorText));
        return false;
    }
    return true;
}

void SimpleNote::restoreGeometry()
{
    const bool onTop = settings->displaymode != 0;
    const int x = onTop ? settings->vx : settings->hx;
    const int y = onTop ? settings->vy : settings->hy;
    const int w = onTop ? settings->vwidth : settings->hwidth;
    const int h = onTop ? settings->vheight : settings->hheight;
    // -1, -1 means no saved position, so the window system places the window. The size is always
    // restored.
    if (!(x == -1 && y == -1))
        move(x, y);
    resize(w, h);
}

int SimpleNote::splitterShare() const
{
    const QList<int> sizes = splitter->sizes();
    const int sum = sizes.value(0) + sizes.value(1);
    // The first pane's percentage of the two: sizes 300 and 700 give 30. Before any layout both
    // are 0, and 40 is used instead.
    return sum > 0 ? sizes.value(0) * 100 / sum : 40;
}

void SimpleNote::saveGeometry()
{
    const int share =
        controlsHidden && shareBeforeHidden >= 0 ? shareBeforeHidden : splitterShare();
    // The note to show again at the next start: by its key, or by its
    // title while it has none.
    settings->currentnote =
        current ? (current->key.isEmpty() ? current->title : current->key) : QString();
    // Side-by-side mode keeps its own h-prefixed values, and the stacked mode its v-prefixed ones,
    // so each mode remembers its own window.
    if (settings->displaymode == 0) {
        settings->hx = x();
        settings->hy = y();
        settings->hwidth = width();
        settings->hheight = height();
        settings->hsplit = share;
    } else {
        settings->vx = x();
        settings->vy = y();
        settings->vwidth = width();
        settings->vheight = height();
        settings->vsplit = share;
    }
}

void SimpleNote::saveAll()
{
    saveDatabase();
    saveGeometry();
    // Geometry is written into the settings before they are saved, so the save carries the current
    // window.
    core->saveSettings();
}

void SimpleNote::applyIconVisibility()
{
    const bool hidden = settings->hideicons || controlsHidden;
    for (QWidget *w : {static_cast<QWidget *>(emailButton), static_cast<QWidget *>(printButton),
                       static_cast<QWidget *>(pinButton), static_cast<QWidget *>(listButton),
                       static_cast<QWidget *>(addButton), static_cast<QWidget *>(deleteButton),
                       static_cast<QWidget *>(configButton), static_cast<QWidget *>(aboutButton),
                       static_cast<QWidget *>(connectionStatus)})
        w->setVisible(!hidden);
    markdownButton->setVisible(!hidden && settings->enablemarkdown);
    connectButton->setVisible(!hidden && settings->enablesync);
    const bool shared = current && current->shared;
    spacer->setVisible(!hidden && shared);
    sharedButton->setVisible(!hidden && shared);
    // The exit button appears only with a tray icon, where closing the window merely hides it.
    exitButton->setVisible(!hidden && trayAvailable && settings->systray);
    // The plain connection label shows only when icons are hidden and the controls are not.
    connectionPlain->setVisible(settings->hideicons && !controlsHidden);
    for (TagLabel *label : {tagFilterIcon, tagFilterText, noteTagIcon, noteTagText})
        label->setVisible(!controlsHidden && settings->tagsupport);
}

void SimpleNote::updateButtonStates()
{
    const bool has = current != nullptr;
    deleteButton->setEnabled(has);
    emailButton->setEnabled(has);
    printButton->setEnabled(has);
    markdownButton->setEnabled(has);
    pinButton->setEnabled(has);
    listButton->setEnabled(has);
    // A list note shows the coloured tick, and any other note the grey one.
    listButton->setPixmap(QPixmap(has && current->listNote ? QStringLiteral(":/note/tick.png")
                                                           : QStringLiteral(":/note/tick_bw.png")));
    const bool hidden = settings->hideicons || controlsHidden;
    const bool shared = has && current->shared;
    spacer->setVisible(!hidden && shared);
    sharedButton->setVisible(!hidden && shared);
}

void SimpleNote::updateWindowTitle()
{
    setWindowTitle(windowTitleText(settings->parentName, collection->nonDeletedCount()));
}

void SimpleNote::updateLabels()
{
    countInfo->setText(NoteCollection::countsText(current));
    if (current) {
        modifiedInfo->setText(NoteCollection::lastModifiedText(current));
        // The list's date cell for the note is brought in line with the label.
        collection->refreshDate(current);
    } else {
        modifiedInfo->clear();
    }
}

void SimpleNote::setControlVisibility()
{
    if (!controlsHidden)
        shareBeforeHidden = splitterShare();
    controlsHidden = !controlsHidden;
    const bool shown = !controlsHidden;
    // Stacked mode hides the list and search pieces one by one; side-by-side mode hides the whole
    // left pane.
    if (settings->displaymode != 0) {
        noteList->setVisible(shown);
        searchMode->setVisible(shown);
        search->setVisible(shown);
        connectionStatus->setVisible(shown && settings->enablesync);
        connectionPlain->hide();
    } else if (leftPane) {
        leftPane->setVisible(shown);
        connectionPlain->setVisible(shown && settings->hideicons);
    }
    countInfo->setVisible(shown);
    modifiedInfo->setVisible(shown);
    applyIconVisibility();
}

bool SimpleNote::noteTitleExists(const QString &title) const
{
    // collection is null during destruction, when the highlighter may still ask.
    return collection && collection->findByTitle(title, false) != nullptr;
}

void SimpleNote::setInstanceSocket(QUdpSocket *socket)
{
    instanceSocket = socket;
    // The window becomes the socket's parent and deletes it with itself.
    socket->setParent(this);
    connect(socket, &QUdpSocket::readyRead, this, &SimpleNote::receiveUdpMsg);
}

void SimpleNote::bringForward()
{
    // A maximized window comes back maximized; any other is restored to normal size.
    if (isMaximized())
        showMaximized();
    else
        showNormal();
    activateWindow();
    raise();
}

void SimpleNote::receiveUdpMsg()
{
    if (!instanceSocket)
        return;
    while (instanceSocket->hasPendingDatagrams()) {
        const qint64 size = instanceSocket->pendingDatagramSize();
        // pendingDatagramSize can be -1, so the buffer is never given a negative size.
        QByteArray datagram(int(qMax<qint64>(size, 0)), '\0');
        const qint64 read = instanceSocket->readDatagram(datagram.data(), datagram.size());
        if (read < 0)
            break;
        // Only the bytes actually read are kept.
        datagram.truncate(int(read));
        // Compared as a zero-terminated string, so trailing zero bytes from
        // other senders still count as the message.
        if (QByteArray(datagram.constData()) == WakeUpMessage)
            bringForward();
    }
}

void SimpleNote::timerEvent(QTimerEvent *event)
{
    const int id = event->timerId();
    if (id == editTimer) {
        // The timer is stopped first, so one pause in typing hands the edit on once.
        stopEditTimer();
        // The edit is handed on even with synchronisation off, so that the
        // database becomes dirty and the save timer keeps the text safe.
        if (current)
            noteModify(current);
        updateWindowTitle();
    } else {
        QMainWindow::timerEvent(event);
    }
}

void SimpleNote::closeEvent(QCloseEvent *event)
{
    // A failed save asks what to do; the window stays unless the user
    // chooses to leave.
    if (!leaving && !saveBeforeLeaving()) {
        event->ignore();
        return;
    }
    // With the tray icon showing, closing only hides: the program goes on
    // in the tray.
    if (!leaving && closesToTray()) {
        hide();
        event->ignore();
        return;
    }
    // Accepted only when leaving, or when there is no tray to keep the program in.
    event->accept();
}

void SimpleNote::quitApplication()
{
    if (!saveBeforeLeaving())
        return;
    // Nothing left to ask when the window closes on the way out; exit()
    // rather than quit(), which in Qt 6 asks every window to close first.
    leaving = true;
    QApplication::exit(0);
}
