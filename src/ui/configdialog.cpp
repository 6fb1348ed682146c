/*
 * Builds the three-tab configuration dialog and moves values between its controls and a Settings
 * object. The tab builders create every control first, then buildBindings records one load and one
 * store function per setting, so loadSettings and storeSettings only walk that list in order.
 * loadSettings also resets which controls are enabled, since setting a box to the state it already
 * has sends no signal. Ok runs its checks in a fixed order, and the first one that fails switches
 * to its tab, focuses the control and warns. The import, backup, restore, recover and resync
 * buttons instead close the dialog and emit a signal. Message boxes and the folder picker go
 * through replaceable prompts.
 */
#include "configdialog.h"

#include "fontchoice.h"
#include "qtcompat.h"
#include "settings.h"
#include "textfolder.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontInfo>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>

namespace {

// The folder a text-folder entry names: as typed when it is absolute,
// otherwise under `base`.
QString folderPath(const QString &entry, const QString &base)
{
    return TextFiles::isUsedAsIs(entry) ? entry : base + QLatin1Char('/') + entry;
}

// Each string is placed inside a selector rule by the constructor, so only the named widget gets
// it and child controls keep their own look; link() adds DarkLinkStyle as an attribute of the
// anchor.
const char DarkWindowStyle[] = "background-color: #101010; color: white;";
const char DarkPageStyle[] = "background-color: #202020; color: white;";
const char DarkLinkStyle[] = "style = \"color: #8080ff;\"";

// The link labels open these addresses in the desktop's browser through setOpenExternalLinks; the
// dialog does no network work itself.
const char SignUpUrl[] = "https://app.simplenote.com/signup";
const char SignInUrl[] = "https://app.simplenote.com/login";
const char HelpUrl[] = "https://simplenote.com/help/";

QFrame *line()
{
    auto *frame = new QFrame;
    frame->setFrameShape(QFrame::HLine);
    frame->setFrameShadow(QFrame::Sunken);
    return frame;
}

// TextBrowserInteraction lets a link be reached and followed with the keyboard as well as with the
// mouse.
QLabel *richLabel(const QString &text)
{
    auto *label = new QLabel(text);
    label->setTextFormat(Qt::RichText);
    label->setOpenExternalLinks(true);
    label->setTextInteractionFlags(Qt::TextBrowserInteraction);
    return label;
}

// Selects the entry with exactly this text; a stored value the list does
// not offer (a font this system lacks) is added, so that it survives.
void selectOrAdd(QComboBox *combo, const QString &text)
{
    // Example: a stored size "40" is not among "4".."31", so it is inserted at index 0 and
    // selected, and storing it later reads "40" back.
    int index = combo->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    // An empty text is never inserted: the index stays -1 and the combo shows no selection.
    if (index < 0 && !text.isEmpty()) {
        combo->insertItem(0, text);
        index = 0;
    }
    combo->setCurrentIndex(index);
}

// A partially checked state counts as on, like a fully checked one.
bool checked(int state)
{
    return state != Qt::Unchecked;
}

} // namespace

// ---------------------------------------------------------------------------
// Hot-key rows

bool ConfigDialog::HotKeyRow::hasModifier() const
{
    // Any of the four boxes counts, Win included.
    return ctrl->isChecked() || shift->isChecked() || alt->isChecked() || win->isChecked();
}

bool ConfigDialog::HotKeyRow::sameAs(const HotKeyRow &other) const
{
    // A row that is switched off never clashes. Example: two enabled rows, both Ctrl+Shift+N, are
    // the same; if either one is disabled, they are not.
    return enabled->isChecked() && other.enabled->isChecked() &&
        ctrl->isChecked() == other.ctrl->isChecked() &&
        shift->isChecked() == other.shift->isChecked() &&
        alt->isChecked() == other.alt->isChecked() && win->isChecked() == other.win->isChecked() &&
        key->currentText() == other.key->currentText();
}

void ConfigDialog::HotKeyRow::enable(bool on)
{
    // The row's own enable box is left alone, so the user can always turn the row back on.
    for (QWidget *w :
         {static_cast<QWidget *>(ctrl), static_cast<QWidget *>(shift), static_cast<QWidget *>(alt),
          static_cast<QWidget *>(win), static_cast<QWidget *>(key)})
        w->setEnabled(on);
}

int ConfigDialog::keyCode(const QString &entry)
{
    // An empty combo, as left by a stored code not in the list, stores 0.
    if (entry.isEmpty())
        return 0;
    // Function keys map from 112 up: "F1" gives 112 and "F12" gives 123. A lone "F" has length 1
    // and falls through to its character code.
    if (entry.length() > 1 && entry.startsWith(QLatin1Char('F')))
        return 111 + entry.mid(1).toInt();
    return entry.at(0).unicode();
}

QString ConfigDialog::keyEntry(int code)
{
    // A stored 0 selects the "R" entry. Digits and letters have character codes below 112, so they
    // come back as themselves; for example 65 gives "A" and 116 gives "F5".
    if (code == 0)
        return QStringLiteral("R");
    if (code >= 112)
        return QLatin1Char('F') + QString::number(code - 111);
    return QString(QChar(code));
}

// ---------------------------------------------------------------------------
// Construction

ConfigDialog::ConfigDialog(bool trayAvailable, bool darkMode, QWidget *parent)
    : QDialog(parent)
    , trayAvailable(trayAvailable)
    , darkMode(darkMode)
{
    setWindowTitle(QStringLiteral("VantelNotes - Configuration"));
    resize(560, 400);
    // The default prompts use modal message boxes and the folder dialog. setPrompts can swap any
    // of them, so the checks in buttonOkClicked can run without a real window.
    prompts.question = [](QWidget *p, const QString &title, const QString &text) {
        return QMessageBox::question(p, title, text, QMessageBox::Yes | QMessageBox::No) ==
            QMessageBox::Yes;
    };
    prompts.warning = [](QWidget *p, const QString &title, const QString &text) {
        QMessageBox::warning(p, title, text, QMessageBox::Ok);
    };
    prompts.chooseDirectory = [](QWidget *p, const QString &title, const QString &start) {
        return QFileDialog::getExistingDirectory(
            p, title, start, QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
    };

    // openAt passes a Tab value straight to setCurrentIndex, so the order of addTab here is the
    // order those values select.
    tabs = new QTabWidget;
    QWidget *pages[] = {buildOptionsTab(), buildSimplenoteTab(), buildStorageTab()};
    tabs->addTab(pages[0], QStringLiteral("Options"));
    tabs->addTab(pages[1], QStringLiteral("Simplenote"));
    tabs->addTab(pages[2], QStringLiteral("Storage"));

    auto *ok = new QPushButton(QStringLiteral("&Ok"));
    ok->setObjectName(QStringLiteral("buttonOk"));
    ok->setDefault(true);
    // Ok does not accept directly: buttonOkClicked validates first and may keep the dialog open.
    connect(ok, &QPushButton::clicked, this, &ConfigDialog::buttonOkClicked);
    auto *cancel = new QPushButton(QStringLiteral("&Cancel"));
    cancel->setObjectName(QStringLiteral("buttonCancel"));
    connect(cancel, &QPushButton::clicked, this, &ConfigDialog::buttonCancelClicked);

    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(8);
    buttons->addWidget(richLabel(link(QLatin1String(HelpUrl), QStringLiteral("Simplenote help"))));
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(8, 8, 8, 8);
    outer->setSpacing(8);
    outer->addWidget(tabs, 10);
    outer->addLayout(buttons);

    if (darkMode) {
        // Only the dialog, the tab widget and the pages themselves: the
        // controls keep the dark palette, which still greys disabled ones
        // and draws check boxes that can be seen.
        setStyleSheet(QStringLiteral("ConfigDialog { %1 }").arg(QLatin1String(DarkWindowStyle)));
        tabs->setStyleSheet(
            QStringLiteral("QTabWidget { %1 }").arg(QLatin1String(DarkWindowStyle)));
        for (QWidget *page : pages) {
            // The object name is what the QWidget#configPage selector matches, so the page style
            // reaches only the page and not the controls on it.
            page->setObjectName(QStringLiteral("configPage"));
            page->setStyleSheet(
                QStringLiteral("QWidget#configPage { %1 }").arg(QLatin1String(DarkPageStyle)));
        }
    }
    // Must run last: the bindings capture pointers to controls that the tab builders create, and
    // setRelativeBase has already set the directory caption.
    buildBindings();
}

ConfigDialog::~ConfigDialog() = default;

void ConfigDialog::setPrompts(const Prompts &replacement)
{
    // Only the prompts that are set are replaced, so a caller can override just one and keep the
    // others as they were.
    if (replacement.question)
        prompts.question = replacement.question;
    if (replacement.warning)
        prompts.warning = replacement.warning;
    if (replacement.chooseDirectory)
        prompts.chooseDirectory = replacement.chooseDirectory;
}

void ConfigDialog::setRelativeBase(const QString &folder, const QString &description)
{
    // relativeBase is what a relative directory entry is resolved against, both when Ok offers to
    // create the folder and in directoryProblem.
    relativeBase = folder;
    // The folder itself, shortened where it lies in the home folder.
    QString shown = QDir::toNativeSeparators(folder);
    const QString home = QDir::toNativeSeparators(QDir::homePath());
    // The separator after home is required, so with home "/home/u" the folder "/home/u/notes"
    // shows as "~/notes", while "/home/user2" is shown in full.
    if (!home.isEmpty() && shown.startsWith(home + QDir::separator()))
        shown = QLatin1Char('~') + shown.mid(home.length());
    // Example: description "d" with folder "/home/u/notes" gives "(d ~/notes)"; an empty folder
    // gives just "(d)". Both parts are HTML-escaped because the caption is rich text.
    directoryCaption->setText(
        QStringLiteral("<b>Absolute or relative path (%1%2)</b>")
            .arg(description.toHtmlEscaped(),
                 shown.isEmpty() ? QString() : QLatin1Char(' ') + shown.toHtmlEscaped()));
    // The tooltip always carries the full path, even where the caption shortens it with "~".
    directoryCaption->setToolTip(QDir::toNativeSeparators(folder));
}

QString ConfigDialog::link(const QString &url, const QString &text) const
{
    // Without dark mode the style slot is empty, which only leaves an extra space inside the
    // anchor tag.
    return QStringLiteral("<a %1 href=\"%2\">%3</a>")
        .arg(darkMode ? QLatin1String(DarkLinkStyle) : QLatin1String(""), url, text);
}

QCheckBox *ConfigDialog::check(const QString &text, const char *name)
{
    auto *box = new QCheckBox(text);
    // The object names let tests and style sheets find a control without holding a pointer to it.
    box->setObjectName(QLatin1String(name));
    return box;
}

QRadioButton *ConfigDialog::radio(const QString &text, const char *name)
{
    auto *button = new QRadioButton(text);
    button->setObjectName(QLatin1String(name));
    return button;
}

QPushButton *ConfigDialog::actionButton(const QString &text, const char *name,
                                        void (ConfigDialog::*slot)())
{
    auto *button = new QPushButton(text);
    button->setObjectName(QLatin1String(name));
    // With autoDefault off, a focused action button never becomes the default, so Enter in a field
    // still goes to Ok.
    button->setAutoDefault(false);
    connect(button, &QPushButton::clicked, this, slot);
    return button;
}

ConfigDialog::HotKeyRow ConfigDialog::hotKeyRow(const QString &text, const char *prefix)
{
    // The object names are built from the prefix: "hotkey" gives "hashotkey", "hotkeyctrl", ...,
    // "hotkeykey".
    const QString p = QLatin1String(prefix);
    HotKeyRow row;
    row.enabled = check(text, qPrintable(QStringLiteral("has") + p));
    row.ctrl = check(QStringLiteral("Ctrl"), qPrintable(p + QStringLiteral("ctrl")));
    row.shift = check(QStringLiteral("Shift"), qPrintable(p + QStringLiteral("shift")));
    row.alt = check(QStringLiteral("Alt"), qPrintable(p + QStringLiteral("alt")));
    row.win = check(QStringLiteral("Win"), qPrintable(p + QStringLiteral("win")));
    row.key = new QComboBox;
    row.key->setObjectName(p + QStringLiteral("key"));
    // 48 entries: 0-9, A-Z and F1-F12, which are exactly the texts keyEntry can produce from the
    // codes keyCode returns.
    QStringList keys;
    for (char c = '0'; c <= '9'; ++c)
        keys << QString(QLatin1Char(c));
    for (char c = 'A'; c <= 'Z'; ++c)
        keys << QString(QLatin1Char(c));
    for (int f = 1; f <= 12; ++f)
        keys << QStringLiteral("F%1").arg(f);
    row.key->addItems(keys);
    return row;
}

ConfigDialog::FontRow ConfigDialog::fontRow(const char *prefix)
{
    const QString p = QLatin1String(prefix);
    FontRow row;
    row.family = new QComboBox;
    row.family->setObjectName(p + QStringLiteral("fontfamily"));
    // Only the family list is filled here; the style list stays empty until refillStyles runs for
    // a chosen family.
    row.family->addItems(QtCompat::fontFamilies());
    row.style = new QComboBox;
    row.style->setObjectName(p + QStringLiteral("fontstyle"));
    row.size = new QComboBox;
    row.size->setObjectName(p + QStringLiteral("fontsize"));
    // Sizes 4 to 31; a stored size outside this range is added by selectOrAdd when settings are
    // loaded.
    for (int size = 4; size <= 31; ++size)
        row.size->addItem(QString::number(size));
    return row;
}

void ConfigDialog::refillStyles(FontRow &row, const QString &family)
{
    // A family just chosen starts at its regular face, which is listed
    // first (the font database's own order may start with any face, say a
    // condensed italic).
    row.style->clear();
    row.style->addItems(FontChoice::styles(family));
    row.style->setCurrentIndex(0);
}

QWidget *ConfigDialog::buildOptionsTab()
{
    auto *notes = new QGroupBox(QStringLiteral("Notes"));
    auto *box = new QVBoxLayout(notes);
    box->setContentsMargins(8, 8, 8, 8);
    box->setSpacing(4);

    // Object names pair a setting with its value: "sorttype0" and "sorttype1" stand for the values
    // 0 and 1 that the choice binding stores.
    sortTitle = radio(QStringLiteral("Title"), "sorttype0");
    sortDate = radio(QStringLiteral("Last Modified Date"), "sorttype1");
    listLeft = radio(QStringLiteral("At Left"), "displaymode0");
    listTop = radio(QStringLiteral("On Top"), "displaymode1");
    sortTitle->setChecked(true);
    listLeft->setChecked(true);
    // Radio buttons are auto-exclusive among siblings of the same parent, so each pair needs its
    // own holder widget; otherwise all four would turn each other off.
    const auto radioRow = [](const QString &caption, QRadioButton *a, QRadioButton *b) {
        // Each pair is a group of its own.
        auto *holder = new QWidget;
        auto *row = new QHBoxLayout(holder);
        row->setContentsMargins(0, 0, 0, 0);
        row->addWidget(new QLabel(caption), 20);
        row->addWidget(a, 40);
        row->addWidget(b, 40);
        return holder;
    };
    box->addWidget(radioRow(QStringLiteral("Sort by"), sortTitle, sortDate));
    box->addWidget(radioRow(QStringLiteral("Note List"), listLeft, listTop));
    box->addWidget(line());

    autoIndent = check(QStringLiteral("Auto &Indentation"), "autoindent");
    markdown = check(QStringLiteral("Enable \"Markdown\""), "enablemarkdown");
    noMarkdownTags = check(QStringLiteral("No HTML tags for \"Markdown\""), "noextramarkdown");
    noDeleteQuestion = check(QStringLiteral("Disable Delete Note Confirmation"), "optoutdelete");
    showDate = check(QStringLiteral("Show Modified Date for Notes"), "showmodifydate");
    tagSupport = check(QStringLiteral("Enable Tag Support"), "tagsupport");
    internalLink = check(QStringLiteral("Enable Internal Link with [ and ]"), "internallink");
    textFormat = check(QStringLiteral("Enable Text Format"), "textformat");
    rightToLeft = check(QStringLiteral("Right-to-Left Text"), "righttoleft");

    // Two columns, with 60 and 40 parts of the width; the Markdown tag option sits in a layout
    // indented by 20 pixels under its parent option.
    auto *features = new QGridLayout;
    features->setColumnStretch(0, 60);
    features->setColumnStretch(1, 40);
    features->addWidget(autoIndent, 0, 0);
    features->addWidget(markdown, 1, 0);
    auto *indented = new QHBoxLayout;
    indented->setContentsMargins(20, 0, 0, 0);
    indented->addWidget(noMarkdownTags);
    features->addLayout(indented, 2, 0);
    features->addWidget(noDeleteQuestion, 3, 0);
    features->addWidget(showDate, 4, 0);
    features->addWidget(tagSupport, 0, 1);
    features->addWidget(internalLink, 1, 1);
    features->addWidget(textFormat, 2, 1);
    features->addWidget(rightToLeft, 3, 1);
    box->addLayout(features);
    box->addWidget(line());

    escMinimize = check(QStringLiteral("Minimize when ESC is pressed"), "esctominimize");
    alwaysOnTop = check(QStringLiteral("Always on Top"), "alwaysontop");
    bwTrayIcon = check(QStringLiteral("Use B/W Tray Icon"), "lighttrayicon");
    hideIcons = check(QStringLiteral("Hide All Icons"), "hideicons");
    auto *window = new QGridLayout;
    window->setColumnStretch(0, 60);
    window->setColumnStretch(1, 40);
    // Without a tray, sysTray and startMinimized stay null: flag() then skips their bindings, and
    // checkSysTrayChanged skips them too.
    if (trayAvailable) {
        sysTray = check(QStringLiteral("&Minimize to System Tray"), "systray");
        startMinimized = check(QStringLiteral("Start minimized"), "startminimized");
        connect(sysTray, &QCheckBox::toggled, this,
                [this](bool on) { checkSysTrayChanged(on ? Qt::Checked : Qt::Unchecked); });
        window->addWidget(sysTray, 0, 0);
        window->addWidget(escMinimize, 1, 0);
        window->addWidget(startMinimized, 2, 0);
    } else {
        window->addWidget(escMinimize, 0, 0);
        window->addWidget(alwaysOnTop, 1, 0);
    }
    // With a tray, Always on Top moves to the right column next to Minimize to System Tray;
    // without one it fills the gap in the left column.
    if (trayAvailable)
        window->addWidget(alwaysOnTop, 0, 1);
    window->addWidget(bwTrayIcon, 1, 1);
    window->addWidget(hideIcons, 2, 1);
    box->addLayout(window);

    themeChoice = new QComboBox;
    themeChoice->setObjectName(QStringLiteral("theme"));
    // In the order of Settings::Theme.
    themeChoice->addItems({tr("As the desktop"), tr("Light"), tr("Dark")});
    themeChoice->setAccessibleName(tr("Theme"));
    auto *themeCaption = new QLabel(tr("&Theme"));
    themeCaption->setBuddy(themeChoice);
    // The look is set up before any window exists: a change shows from
    // the next start.
    auto *themeNote = new QLabel(tr("(from the next start)"));
    themeNote->setEnabled(false);
    auto *themeRow = new QHBoxLayout;
    themeRow->addWidget(themeCaption);
    themeRow->addWidget(themeChoice);
    themeRow->addWidget(themeNote);
    themeRow->addStretch();
    box->addLayout(themeRow);
    box->addWidget(line());

    // Each row gets its own prefix, so every control in the three rows has a distinct object name.
    hotKey = hotKeyRow(QStringLiteral("Enable Global Hot-Key"), "hotkey");
    hotNewKey = hotKeyRow(QStringLiteral("Enable Hot-Key for New Note"), "hotnewkey");
    hotSearchKey = hotKeyRow(QStringLiteral("Enable Hot-Key for Search Note"), "hotsearchkey");
    auto *keys = new QGridLayout;
    int rowIndex = 0;
    for (const HotKeyRow *row : {&hotKey, &hotNewKey, &hotSearchKey}) {
        keys->addWidget(row->enabled, rowIndex, 0);
        keys->addWidget(row->ctrl, rowIndex, 1);
        keys->addWidget(row->shift, rowIndex, 2);
        keys->addWidget(row->alt, rowIndex, 3);
        keys->addWidget(row->win, rowIndex, 4);
        keys->addWidget(row->key, rowIndex, 5);
        ++rowIndex;
    }
    keys->setColumnStretch(0, 10);
    box->addLayout(keys);
    // Turning a row's box on or off enables or disables that row's modifiers and key at once.
    connect(hotKey.enabled, &QCheckBox::toggled, this,
            [this](bool on) { checkHasHotKey(on ? Qt::Checked : Qt::Unchecked); });
    connect(hotNewKey.enabled, &QCheckBox::toggled, this,
            [this](bool on) { checkHasHotNewKey(on ? Qt::Checked : Qt::Unchecked); });
    connect(hotSearchKey.enabled, &QCheckBox::toggled, this,
            [this](bool on) { checkHasHotSearchKey(on ? Qt::Checked : Qt::Unchecked); });

    auto *fonts = new QGroupBox(QStringLiteral("Font"));
    auto *grid = new QGridLayout(fonts);
    grid->setContentsMargins(8, 8, 8, 8);
    grid->setSpacing(8);
    grid->setColumnStretch(0, 10);
    grid->setColumnStretch(1, 45);
    grid->setColumnStretch(2, 25);
    grid->setColumnStretch(3, 20);
    listFont = fontRow("list");
    noteFont = fontRow("note");
    printFont = fontRow("print");
    // A small table, so the three font rows are laid out by one loop: caption, then family, style
    // and size columns.
    const struct
    {
        const char *caption;
        FontRow *row;
    } fontRows[] = {
        {"<b>List</b>", &listFont}, {"<b>Note</b>", &noteFont}, {"<b>Print</b>", &printFont}};
    rowIndex = 0;
    for (const auto &f : fontRows) {
        grid->addWidget(new QLabel(QLatin1String(f.caption)), rowIndex, 0);
        grid->addWidget(f.row->family, rowIndex, 1);
        grid->addWidget(f.row->style, rowIndex, 2);
        grid->addWidget(f.row->size, rowIndex, 3);
        ++rowIndex;
    }
    // A family change rebuilds that row's style list; this also fires while the bindings load,
    // whenever selectOrAdd moves to another family.
    connect(listFont.family, &QComboBox::currentTextChanged, this,
            &ConfigDialog::comboListFontChanged);
    connect(noteFont.family, &QComboBox::currentTextChanged, this,
            &ConfigDialog::comboNoteFontChanged);
    connect(printFont.family, &QComboBox::currentTextChanged, this,
            &ConfigDialog::comboPrintFontChanged);

    auto *page = new QWidget;
    auto *pageBox = new QVBoxLayout(page);
    pageBox->addWidget(notes);
    pageBox->addWidget(fonts);
    pageBox->addStretch();
    return page;
}

QWidget *ConfigDialog::buildSimplenoteTab()
{
    auto *account = new QGroupBox(QStringLiteral("Simplenote Account"));
    auto *box = new QVBoxLayout(account);

    email = new QLineEdit;
    email->setObjectName(QStringLiteral("userdata1"));
    password = new QLineEdit;
    password->setObjectName(QStringLiteral("userdata2"));
    // The password field hides its text; proxyPassword further down does the same.
    password->setEchoMode(QLineEdit::Password);
    const auto fieldRow = [](const QString &caption, QWidget *field) {
        auto *row = new QHBoxLayout;
        row->addWidget(new QLabel(caption), 30);
        row->addWidget(field, 70);
        return row;
    };
    box->addLayout(fieldRow(QStringLiteral("Email"), email));
    box->addLayout(fieldRow(QStringLiteral("Password"), password));
    box->addWidget(line());

    enableSync = check(QStringLiteral("Synchronize with Simplenote"), "enablesync");
    connect(enableSync, &QCheckBox::toggled, this,
            [this](bool on) { checkEnableSyncChanged(on ? Qt::Checked : Qt::Unchecked); });
    // clicked comes only from the user, unlike toggled, so once the box is clicked, editing the
    // account no longer changes it, until loadSettings clears the mark.
    connect(enableSync, &QCheckBox::clicked, this, [this] { syncSetByHand = true; });
    // With syncFollowsAccount set, the sync box follows the account fields until the user clicks
    // it. Example: a trimmed email and a non-empty password turn it on; clearing either turns it
    // off.
    const auto accountEdited = [this] {
        if (syncFollowsAccount && !syncSetByHand)
            enableSync->setChecked(!email->text().trimmed().isEmpty() &&
                                   !password->text().isEmpty());
    };
    // textEdited fires only on the user's typing, not on the setText calls made while loading, so
    // loading settings never moves the sync box.
    connect(email, &QLineEdit::textEdited, this, accountEdited);
    connect(password, &QLineEdit::textEdited, this, accountEdited);
    auto *syncRow = new QHBoxLayout;
    syncRow->addWidget(enableSync);
    syncRow->addStretch();
    syncRow->addWidget(richLabel(link(QLatin1String(SignUpUrl), QStringLiteral("set up account"))));
    box->addLayout(syncRow);

    syncFrequency = new QComboBox;
    syncFrequency->setObjectName(QStringLiteral("autosyncfreq"));
    // The position in this list is what the autosyncfreq setting stores: 0 for manual up to 6 for
    // one hour.
    syncFrequency->addItems({QStringLiteral("Manual Sync"), QStringLiteral("1 minute"),
                             QStringLiteral("3 minutes"), QStringLiteral("5 minutes"),
                             QStringLiteral("10 minutes"), QStringLiteral("30 minutes"),
                             QStringLiteral("1 hour")});
    box->addLayout(fieldRow(QStringLiteral("Automatic Sync Frequency"), syncFrequency));

    // Re-sync asks first in buttonResyncAllClicked, then closes the dialog like the other action
    // buttons.
    auto *resync = actionButton(QStringLiteral("Re-sync All Notes"), "buttonResync",
                                &ConfigDialog::buttonResyncAllClicked);
    auto *signInRow = new QHBoxLayout;
    signInRow->addWidget(
        richLabel(link(QLatin1String(SignInUrl), QStringLiteral("Log in to Simplenote"))));
    signInRow->addStretch();
    signInRow->addWidget(resync);
    box->addLayout(signInRow);

    auto *connection = new QGroupBox(QStringLiteral("Connection"));
    auto *connectionBox = new QVBoxLayout(connection);
    useProxy = check(QStringLiteral("Use Proxy"), "enableproxy");
    proxyServer = new QLineEdit;
    proxyServer->setObjectName(QStringLiteral("proxyserver"));
    proxyPortEdit = new QLineEdit;
    proxyPortEdit->setObjectName(QStringLiteral("proxyport"));
    // The mask allows up to five digits, so values such as 0 or 99999 can still be typed;
    // buttonOkClicked rejects anything outside 1 to 65535.
    proxyPortEdit->setInputMask(QStringLiteral("00000"));
    auto *proxyRow = new QHBoxLayout;
    proxyRow->addWidget(useProxy, 30);
    proxyRow->addWidget(new QLabel(QStringLiteral("Server")), 10);
    proxyRow->addWidget(proxyServer, 40);
    proxyRow->addWidget(new QLabel(QStringLiteral("Port")), 10);
    proxyRow->addWidget(proxyPortEdit, 10);
    connectionBox->addLayout(proxyRow);
    connectionBox->addWidget(line());
    proxyUser = new QLineEdit;
    proxyUser->setObjectName(QStringLiteral("userdata7"));
    proxyPassword = new QLineEdit;
    proxyPassword->setObjectName(QStringLiteral("userdata8"));
    proxyPassword->setEchoMode(QLineEdit::Password);
    auto *login = new QGridLayout;
    login->setColumnStretch(0, 30);
    login->setColumnStretch(1, 10);
    login->setColumnStretch(2, 60);
    login->addWidget(new QLabel(QStringLiteral("Login (optional)")), 0, 0);
    login->addWidget(new QLabel(QStringLiteral("Username")), 0, 1);
    login->addWidget(proxyUser, 0, 2);
    login->addWidget(new QLabel(QStringLiteral("Password")), 1, 1);
    login->addWidget(proxyPassword, 1, 2);
    connectionBox->addLayout(login);

    auto *page = new QWidget;
    auto *pageBox = new QVBoxLayout(page);
    pageBox->addWidget(account);
    pageBox->addWidget(connection);
    pageBox->addStretch();
    return page;
}

QWidget *ConfigDialog::buildStorageTab()
{
    auto *type = new QGroupBox(QStringLiteral("Storage Type"));
    auto *box = new QVBoxLayout(type);
    // Database is the default choice until loadSettings applies the stored filedatabase flag.
    storeDatabase =
        radio(QStringLiteral("%1 Database").arg(QStringLiteral("VantelNotes")), "filedatabase0");
    storeFiles = radio(QStringLiteral("Plain Text File (.txt)\n  (VantelNotes automatically "
                                      "generates .txt files from notes in the first sync)"),
                       "filedatabase1");
    storeDatabase->setChecked(true);
    // Only the file radio is connected: both buttons share one group, so turning on the database
    // unchecks it and sends toggled(false).
    connect(storeFiles, &QRadioButton::toggled, this, &ConfigDialog::radioStorageFileToggled);
    box->addWidget(storeDatabase);
    box->addWidget(line());
    box->addWidget(storeFiles);

    includeTitle = check(QStringLiteral("Save Title in Text File (.txt)"), "fileincludetitle");
    directoryCaption = new QLabel;
    directory = new QLineEdit;
    directory->setObjectName(QStringLiteral("userdata9"));
    directoryButton = actionButton(QStringLiteral("..."), "buttonFileDirectory",
                                   &ConfigDialog::buttonFileDirectoryClicked);
    // The width is kept to about four dots plus 24 pixels, so the line edit next to it takes the
    // rest of the row.
    directoryButton->setMaximumWidth(
        directoryButton->fontMetrics().horizontalAdvance(QStringLiteral("....")) + 24);
    encoding = new QComboBox;
    encoding->setObjectName(QStringLiteral("fileencode"));
    // The stored fileencode value is the position in this list, read and written by the index
    // binding.
    encoding->addItems(
        {QStringLiteral("Unicode"), QStringLiteral("ISO 8859-1"), QStringLiteral("Apple Roman")});
    auto *grid = new QGridLayout;
    grid->setColumnStretch(0, 5);
    grid->setColumnStretch(1, 30);
    grid->setColumnStretch(2, 65);
    grid->addWidget(includeTitle, 0, 1, 1, 2);
    grid->addWidget(directoryCaption, 1, 1, 1, 2);
    auto *directoryRow = new QHBoxLayout;
    directoryRow->addWidget(directory, 10);
    directoryRow->addWidget(directoryButton);
    grid->addWidget(new QLabel(QStringLiteral("File Directory:")), 2, 1);
    grid->addLayout(directoryRow, 2, 2);
    grid->addWidget(new QLabel(QStringLiteral("Text File Encoding:")), 3, 1);
    grid->addWidget(encoding, 3, 2);
    box->addLayout(grid);
    // Gives the caption its first text with no folder; a caller can later pass the real base with
    // setRelativeBase.
    setRelativeBase(QString(), TextFiles::relativeBaseDescription());

    auto *io = new QGroupBox(QStringLiteral("Import / Export Notes"));
    auto *ioBox = new QVBoxLayout(io);
    // A stretch missing from the list defaults to 25, through QList::value.
    const auto buttonRow = [](const QString &caption, const QList<QWidget *> &widgets,
                              const QList<int> &stretches) {
        auto *row = new QHBoxLayout;
        row->addWidget(new QLabel(caption), 20);
        for (int i = 0; i < widgets.size(); ++i)
            row->addWidget(widgets.at(i), stretches.value(i, 25));
        return row;
    };
    ioBox->addLayout(buttonRow(
        QStringLiteral("Import Notes"),
        {actionButton(QStringLiteral("Import Text File(s)"), "buttonImportTxt",
                      &ConfigDialog::buttonImportTxtClicked),
         actionButton(QStringLiteral("Import Outlook CSV File"), "buttonImportOutlookCsv",
                      &ConfigDialog::buttonImportOutlookCsvClicked),
         actionButton(QStringLiteral("Import Toodledo CSV File"), "buttonImportToodledoCsv",
                      &ConfigDialog::buttonImportToodledoCsvClicked)},
        {25, 25, 25}));
    ioBox->addWidget(line());
    separatorEdit = new QLineEdit;
    separatorEdit->setObjectName(QStringLiteral("separator"));
    connect(separatorEdit, &QLineEdit::textChanged, this, &ConfigDialog::editSeparatorChanged);
    importButton =
        actionButton(QStringLiteral("Import"), "buttonImport", &ConfigDialog::buttonImportClicked);
    // Import stays disabled until editSeparatorChanged sees a separator that is not blank.
    importButton->setEnabled(false);
    auto *separatorCaption = new QLabel(QStringLiteral("Note Separator:"));
    ioBox->addLayout(buttonRow(QStringLiteral("Import Notes from a Single File"),
                               {separatorCaption, separatorEdit, importButton}, {25, 5, 25}));
    ioBox->addWidget(line());
    ioBox->addLayout(buttonRow(QStringLiteral("Data File"),
                               {actionButton(QStringLiteral("Backup Notes"), "buttonBackup",
                                             &ConfigDialog::buttonBackupClicked),
                                actionButton(QStringLiteral("Restore Notes"), "buttonRestore",
                                             &ConfigDialog::buttonRestoreClicked),
                                actionButton(QStringLiteral("Recover Deleted Note(s)"),
                                             "buttonRecover", &ConfigDialog::buttonRecoverClicked)},
                               {25, 25, 25}));

    auto *page = new QWidget;
    auto *pageBox = new QVBoxLayout(page);
    pageBox->addWidget(type);
    pageBox->addWidget(io);
    pageBox->addStretch();
    return page;
}

// ---------------------------------------------------------------------------
// The one table between controls and settings

void ConfigDialog::buildBindings()
{
    // Bindings run in the order they are added, both when loading and when storing.
    const auto add = [this](std::function<void(const Settings &)> load,
                            std::function<void(Settings &)> store) {
        bindings.push_back({std::move(load), std::move(store)});
    };
    // The box and the member pointer are captured by value, so each binding reads and writes only
    // its own field.
    const auto flag = [&add](QCheckBox *box, bool Settings::*field) {
        if (!box)
            return; // not offered here (no system tray)
        add([box, field](const Settings &s) { box->setChecked(s.*field); },
            [box, field](Settings &s) { s.*field = box->isChecked(); });
    };
    // A stored 0 selects the first button and any other value the second; storing always writes
    // exactly 0 or 1.
    const auto choice = [&add](QRadioButton *first, QRadioButton *second, int Settings::*field) {
        add([=](const Settings &s) { (s.*field == 0 ? first : second)->setChecked(true); },
            [=](Settings &s) { s.*field = second->isChecked() ? 1 : 0; });
    };
    // Out-of-range stored values show the first entry, for example 9 for the seven sync
    // frequencies. Storing maps "no selection" (-1) to 0.
    const auto index = [&add](QComboBox *combo, int Settings::*field) {
        add(
            [=](const Settings &s) {
                const int i = s.*field;
                combo->setCurrentIndex(i >= 0 && i < combo->count() ? i : 0);
            },
            [=](Settings &s) { s.*field = qMax(0, combo->currentIndex()); });
    };
    // Passwords are stored untrimmed, so leading or trailing spaces in them are kept; emails,
    // servers and user names are trimmed.
    const auto text = [&add](QLineEdit *edit, QString Settings::*field, bool trimmed) {
        add([=](const Settings &s) { edit->setText(s.*field); },
            [=](Settings &s) { s.*field = trimmed ? edit->text().trimmed() : edit->text(); });
    };
    // A font row stores what it was loaded with unless the user changed one of its three combos,
    // so a stored font this system lacks is kept.
    const auto font = [this, &add](FontRow *row, QString Settings::*family,
                                   QString Settings::*style, int Settings::*size) {
        add(
            [=](const Settings &s) {
                // selectOrAdd only triggers the family slot when the family actually changes;
                // refillStyles is also called here, so the style list matches even when the family
                // was already current.
                if (FontChoice::isInstalled(s.*family)) {
                    selectOrAdd(row->family, s.*family);
                    refillStyles(*row, row->family->currentText());
                    selectOrAdd(row->style, s.*style);
                    selectOrAdd(row->size, QString::number(s.*size));
                } else {
                    // Shown as the window shows it: the system's font at
                    // the system's size.
                    const QFontInfo system(FontChoice::systemFont());
                    selectOrAdd(row->family, system.family());
                    refillStyles(*row, row->family->currentText());
                    const int stored =
                        row->style->findText(s.*style, Qt::MatchExactly | Qt::MatchCaseSensitive);
                    if (stored >= 0)
                        row->style->setCurrentIndex(stored);
                    selectOrAdd(
                        row->size,
                        QString::number(system.pointSize() > 0 ? system.pointSize() : s.*size));
                }
                // shown* is what the combos showed right after loading, and stored* is the setting
                // as it came in; the store function compares against the first and writes back the
                // second.
                row->shownFamily = row->family->currentText();
                row->shownStyle = row->style->currentText();
                row->shownSize = row->size->currentText();
                row->storedFamily = s.*family;
                row->storedStyle = s.*style;
                row->storedSize = s.*size;
            },
            [=](Settings &s) {
                // Example: the stored family is missing, so the row shows the system family at its
                // point size; pressing Ok without touching the row keeps the stored family, style
                // and size, while picking size 12 writes all three current combos.
                if (row->family->currentText() == row->shownFamily &&
                    row->style->currentText() == row->shownStyle &&
                    row->size->currentText() == row->shownSize) {
                    s.*family = row->storedFamily;
                    s.*style = row->storedStyle;
                    s.*size = row->storedSize;
                    return;
                }
                s.*family = row->family->currentText();
                s.*style = row->style->currentText();
                s.*size = row->size->currentText().toInt();
            });
    };
    // The enable box and the four modifiers are plain flag bindings; only the key needs a
    // conversion between a code and its text.
    const auto hot = [&add, &flag](HotKeyRow *row, bool Settings::*has, bool Settings::*ctrl,
                                   bool Settings::*shift, bool Settings::*alt, bool Settings::*win,
                                   int Settings::*key) {
        flag(row->enabled, has);
        flag(row->ctrl, ctrl);
        flag(row->shift, shift);
        flag(row->alt, alt);
        flag(row->win, win);
        add(
            [=](const Settings &s) {
                // A code whose text is not in the list gives -1 and clears the combo, which then
                // stores 0.
                row->key->setCurrentIndex(row->key->findText(
                    keyEntry(s.*key), Qt::MatchExactly | Qt::MatchCaseSensitive));
            },
            [=](Settings &s) { s.*key = keyCode(row->key->currentText()); });
    };

    choice(sortTitle, sortDate, &Settings::sorttype);
    choice(listLeft, listTop, &Settings::displaymode);
    flag(autoIndent, &Settings::autoindent);
    flag(markdown, &Settings::enablemarkdown);
    flag(noMarkdownTags, &Settings::noextramarkdown);
    flag(noDeleteQuestion, &Settings::optoutdelete);
    flag(showDate, &Settings::showmodifydate);
    flag(tagSupport, &Settings::tagsupport);
    flag(internalLink, &Settings::internallink);
    flag(textFormat, &Settings::textformat);
    flag(rightToLeft, &Settings::righttoleft);
    flag(sysTray, &Settings::systray);
    flag(escMinimize, &Settings::esctominimize);
    flag(startMinimized, &Settings::startminimized);
    flag(alwaysOnTop, &Settings::alwaysontop);
    flag(bwTrayIcon, &Settings::lighttrayicon);
    flag(hideIcons, &Settings::hideicons);
    index(themeChoice, &Settings::theme);
    hot(&hotKey, &Settings::hashotkey, &Settings::hotkeyctrl, &Settings::hotkeyshift,
        &Settings::hotkeyalt, &Settings::hotkeywin, &Settings::hotkeykey);
    hot(&hotNewKey, &Settings::hashotnewkey, &Settings::hotnewkeyctrl, &Settings::hotnewkeyshift,
        &Settings::hotnewkeyalt, &Settings::hotnewkeywin, &Settings::hotnewkeykey);
    hot(&hotSearchKey, &Settings::hashotsearchkey, &Settings::hotsearchkeyctrl,
        &Settings::hotsearchkeyshift, &Settings::hotsearchkeyalt, &Settings::hotsearchkeywin,
        &Settings::hotsearchkeykey);
    font(&listFont, &Settings::listFontFamily, &Settings::listFontStyle, &Settings::listfontsize);
    font(&noteFont, &Settings::noteFontFamily, &Settings::noteFontStyle, &Settings::notefontsize);
    font(&printFont, &Settings::printFontFamily, &Settings::printFontStyle,
         &Settings::printfontsize);

    text(email, &Settings::email, true);
    text(password, &Settings::password, false);
    flag(enableSync, &Settings::enablesync);
    index(syncFrequency, &Settings::autosyncfreq);
    text(proxyServer, &Settings::proxyserver, true);
    // -1 is the "no port" value: it shows as an empty field, and proxyPort() returns -1 again for
    // an empty or non-numeric entry.
    add(
        [this](const Settings &s) {
            proxyPortEdit->setText(s.proxyport == -1 ? QString() : QString::number(s.proxyport));
        },
        [this](Settings &s) { s.proxyport = proxyPort(); });
    // The proxy is on only when it can work: a server and a port.
    add([this](const Settings &s) { useProxy->setChecked(s.enableproxy); },
        [this](Settings &s) {
            s.enableproxy = useProxy->isChecked() && !proxyServer->text().trimmed().isEmpty() &&
                proxyPort() != -1;
        });
    text(proxyUser, &Settings::proxyUser, true);
    text(proxyPassword, &Settings::proxyPassword, false);

    // The stored flag picks the radio; its toggled signal then sets which storage controls are
    // enabled, and loadSettings repeats this in case the radio did not change.
    add([this](
            const Settings &s) { (s.filedatabase ? storeFiles : storeDatabase)->setChecked(true); },
        [this](Settings &s) { s.filedatabase = storeFiles->isChecked(); });
    flag(includeTitle, &Settings::fileincludetitle);
    // The loaded folder is kept so that Cancel can put it back into the field.
    add(
        [this](const Settings &s) {
            directory->setText(s.textFolder);
            loadedDirectory = s.textFolder;
        },
        [this](Settings &s) { s.textFolder = directory->text().trimmed(); });
    index(encoding, &Settings::fileencode);

    // Not shown anywhere, but carried through unchanged.
    add(
        [this](const Settings &s) {
            // These values go from load to store untouched, so a store after a load keeps the user
            // password setting as it was.
            localPasswordOn = s.userPasswordOn;
            localPassword = s.userPassword;
        },
        [this](Settings &s) {
            s.userPasswordOn = localPasswordOn;
            s.userPassword = localPassword;
        });
}

void ConfigDialog::loadSettings(const Settings &settings)
{
    // Loading goes through every binding and then puts the dependent controls in order, because
    // setChecked sends no signal when the state does not change.
    for (const Binding &binding : bindings)
        binding.load(settings);
    // Each load lets the sync box follow the account again until the user clicks it.
    syncSetByHand = false;
    // The separator is not a setting, so each load starts it empty.
    separatorEdit->clear();
    // Applies each enable box to its row directly, since the box may already have held the loaded
    // state.
    checkHasHotKey(hotKey.enabled->checkState());
    checkHasHotNewKey(hotNewKey.enabled->checkState());
    checkHasHotSearchKey(hotSearchKey.enabled->checkState());
    checkEnableSyncChanged(enableSync->checkState());
    if (sysTray)
        checkSysTrayChanged(sysTray->checkState());
    radioStorageFileToggled(storeFiles->isChecked());
    // clear() sends textChanged only when there was text, so the Import button is disabled here
    // explicitly.
    editSeparatorChanged(QString());
}

void ConfigDialog::storeSettings(Settings *settings) const
{
    // Writes every bound control into the given object, which must not be null. Controls without a
    // binding, such as the separator, are left out.
    for (const Binding &binding : bindings)
        binding.store(*settings);
}

void ConfigDialog::openAt(Tab tab)
{
    // Only the account tab moves the focus, to the email field.
    tabs->setCurrentIndex(tab);
    if (tab == SimplenoteTab)
        email->setFocus();
}

void ConfigDialog::setSyncFollowsAccount(bool on)
{
    // Only decides whether editing the account later moves the sync box; the box itself is not
    // changed here.
    syncFollowsAccount = on;
}

int ConfigDialog::hotKeyCode() const
{
    // These read the combos as they are now, not the stored settings.
    return keyCode(hotKey.key->currentText());
}

int ConfigDialog::hotNewKeyCode() const
{
    return keyCode(hotNewKey.key->currentText());
}

int ConfigDialog::hotSearchKeyCode() const
{
    return keyCode(hotSearchKey.key->currentText());
}

int ConfigDialog::proxyPort() const
{
    bool ok = false;
    // Example: " 8080 " gives 8080, while an empty or blank entry fails the conversion and gives
    // -1.
    const int port = proxyPortEdit->text().trimmed().toInt(&ok);
    return ok ? port : -1;
}

QString ConfigDialog::separator() const
{
    // Returned untrimmed, so spaces in the separator are part of it; only the Import button's
    // enabled state ignores them.
    return separatorEdit->text();
}

// ---------------------------------------------------------------------------
// Dependent controls

void ConfigDialog::comboListFontChanged(const QString &family)
{
    refillStyles(listFont, family);
}

void ConfigDialog::comboNoteFontChanged(const QString &family)
{
    refillStyles(noteFont, family);
}

void ConfigDialog::comboPrintFontChanged(const QString &family)
{
    refillStyles(printFont, family);
}

void ConfigDialog::checkEnableSyncChanged(int state)
{
    // The frequency only matters with sync on, so it is greyed out otherwise.
    syncFrequency->setEnabled(checked(state));
}

void ConfigDialog::checkSysTrayChanged(int state)
{
    // Start minimized only makes sense with tray minimizing, and the box does not exist when no
    // tray is available.
    if (startMinimized)
        startMinimized->setEnabled(checked(state));
}

void ConfigDialog::checkHasHotKey(int state)
{
    hotKey.enable(checked(state));
}

void ConfigDialog::checkHasHotNewKey(int state)
{
    hotNewKey.enable(checked(state));
}

void ConfigDialog::checkHasHotSearchKey(int state)
{
    hotSearchKey.enable(checked(state));
}

void ConfigDialog::radioStorageFileToggled(bool on)
{
    // The title, folder, picker and encoding apply only to text-file storage.
    for (QWidget *w : {static_cast<QWidget *>(includeTitle), static_cast<QWidget *>(directory),
                       static_cast<QWidget *>(directoryButton), static_cast<QWidget *>(encoding)})
        w->setEnabled(on);
}

void ConfigDialog::editSeparatorChanged(const QString &)
{
    // The parameter is ignored and the field is read again, so loadSettings can call this with an
    // empty string.
    importButton->setEnabled(!separatorEdit->text().trimmed().isEmpty());
}

void ConfigDialog::buttonFileDirectoryClicked()
{
    // The picker starts at the typed folder; cancelling it returns an empty string and leaves the
    // field unchanged.
    const QString chosen = prompts.chooseDirectory(
        this, QStringLiteral("VantelNotes - Database File Location"), directory->text().trimmed());
    if (!chosen.isEmpty())
        directory->setText(chosen.trimmed());
}

// ---------------------------------------------------------------------------
// Closing

bool ConfigDialog::fail(QWidget *control, const QString &message)
{
    // Switches to the tab that holds the control, so the user sees what is being pointed at before
    // the warning appears.
    for (int i = 0; i < tabs->count(); ++i) {
        if (tabs->widget(i)->isAncestorOf(control))
            tabs->setCurrentIndex(i);
    }
    control->setFocus();
    // An empty message only moves the focus: used when the user has just declined to create the
    // folder and needs no further warning.
    if (!message.isEmpty())
        prompts.warning(this, QStringLiteral("VantelNotes"), message);
    // Always false; the callers return right after calling it instead of reading the result.
    return false;
}

QString ConfigDialog::directoryProblem() const
{
    const QString entry = directory->text().trimmed();
    // The entry is trimmed first, so a field holding only spaces counts as empty.
    if (entry.isEmpty())
        return QStringLiteral("Please enter a directory.");
    const QString path = folderPath(entry, relativeBase);
    // A path that exists but is a file also fails here.
    if (!QFileInfo(path).isDir())
        return QStringLiteral("Directory doesn't exist.\nPlease enter a new directory.");
    return QString();
}

void ConfigDialog::buttonOkClicked()
{
    const QString modifier =
        QStringLiteral("Please select at least one modifier key (Ctrl, Shift or Alt)");
    // The checks run in a fixed order and stop at the first failure: modifiers, then hot-key
    // clashes, then the proxy port, then the text folder. accept() is reached only when all of
    // them pass.
    if (hotKey.enabled->isChecked() && !hotKey.hasModifier()) {
        fail(hotKey.enabled, modifier);
        return;
    }
    if (hotNewKey.enabled->isChecked() && !hotNewKey.hasModifier()) {
        fail(hotNewKey.enabled, modifier + QStringLiteral(" for new note"));
        return;
    }
    if (hotSearchKey.enabled->isChecked() && !hotSearchKey.hasModifier()) {
        fail(hotSearchKey.enabled, modifier + QStringLiteral(" for search note"));
        return;
    }
    // All three pairs are checked; sameAs ignores disabled rows, so only active keys can clash.
    if (hotKey.sameAs(hotNewKey)) {
        fail(hotNewKey.enabled,
             QStringLiteral("Please choose different active hot key and new note hot key"));
        return;
    }
    if (hotKey.sameAs(hotSearchKey)) {
        fail(hotSearchKey.enabled,
             QStringLiteral("Please choose different active hot key and search hot key"));
        return;
    }
    if (hotNewKey.sameAs(hotSearchKey)) {
        fail(hotSearchKey.enabled,
             QStringLiteral("Please choose different active new note key and search hot key"));
        return;
    }
    // The port is 16 bits: anything past that would wrap to another port.
    const int port = proxyPort();
    // -1 means an empty or non-numeric field and passes, since the proxy binding then stores the
    // proxy as off. Example: 0 or 70000 are refused.
    if (port != -1 && (port < 1 || port > 65535)) {
        fail(proxyPortEdit, tr("Please enter a proxy port from 1 to 65535."));
        return;
    }
    if (storeFiles->isChecked()) {
        // A new place for the files often does not exist yet: it is offered
        // to be made rather than refused.
        const QString entry = directory->text().trimmed();
        const QString path = folderPath(entry, relativeBase);
        // A missing folder is offered for creation; a path that exists but is not a folder goes
        // straight to directoryProblem.
        if (!entry.isEmpty() && !QFileInfo::exists(path)) {
            const QString shown = QDir::toNativeSeparators(QDir::cleanPath(path));
            if (!prompts.question(this, QStringLiteral("VantelNotes"),
                                  tr("The folder %1 does not exist.\n\nCreate it?").arg(shown))) {
                // Declining keeps the dialog open with the focus on the folder field, without a
                // second message.
                fail(directory, QString());
                return;
            }
            // mkpath also creates any missing parent folders along the way.
            if (!QDir().mkpath(path)) {
                fail(directory, tr("The folder %1 could not be created.").arg(shown));
                return;
            }
        }
        // Runs again after creation to catch an empty entry or a path that is still not a folder.
        const QString problem = directoryProblem();
        if (!problem.isEmpty()) {
            fail(directory, problem);
            return;
        }
        // Once accepted, this folder is what a later Cancel puts back.
        loadedDirectory = directory->text().trimmed();
    }
    accept();
}

void ConfigDialog::buttonCancelClicked()
{
    // Cancel puts the last loaded or accepted folder back, so an edited but unaccepted entry does
    // not stay in the field.
    directory->setText(loadedDirectory);
    reject();
}

void ConfigDialog::closeForAction(void (ConfigDialog::*signal)())
{
    // Whatever was changed on the tabs is dropped: the action runs on the
    // settings as they were.
    reject();
    // Each button passes one of the dialog's own signals as a member pointer, and this emits it
    // once the dialog has been rejected.
    emit(this->*signal)();
}

void ConfigDialog::buttonBackupClicked()
{
    // Backup, restore, recover and the imports all close the dialog without storing what was
    // changed on the tabs.
    closeForAction(&ConfigDialog::backupFile);
}

void ConfigDialog::buttonRestoreClicked()
{
    closeForAction(&ConfigDialog::restoreFile);
}

void ConfigDialog::buttonRecoverClicked()
{
    closeForAction(&ConfigDialog::recoverNote);
}

void ConfigDialog::buttonImportTxtClicked()
{
    closeForAction(&ConfigDialog::importTxtFiles);
}

void ConfigDialog::buttonImportOutlookCsvClicked()
{
    closeForAction(&ConfigDialog::importOutlookCsvFile);
}

void ConfigDialog::buttonImportToodledoCsvClicked()
{
    closeForAction(&ConfigDialog::importToodledoCsvFile);
}

void ConfigDialog::buttonImportClicked()
{
    closeForAction(&ConfigDialog::importSingleFile);
}

void ConfigDialog::buttonResyncAllClicked()
{
    // Answering No leaves the dialog open with nothing emitted.
    if (!prompts.question(this, QStringLiteral("Re-sync Notes"),
                          QStringLiteral("Are you sure you want to re-sync all notes from "
                                         "Simplenote?")))
        return;
    closeForAction(&ConfigDialog::resyncNotes);
}
