// Renders the main window into PNG files for the documentation:
//   vantelnotes-screenshots [--dark] OUTPUT_FOLDER
// Each picture uses its own temporary data folder with a few sample notes.
#include "aboutsimplenote.h"
#include "markdowndialog.h"
#include "configdialog.h"
#include "notecollection.h"
#include "notedatabase.h"
#include "settings.h"
#include "simplelineedit.h"
#include "simplelistednote.h"
#include "simplenote.h"
#include "simpletextedit.h"
#include "tagdialogs.h"
#include "theme.h"

#include <QApplication>
#include <QDir>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>
#include <cstdio>
#include <utility>

namespace {

// One sample note: its content, whose first line is the title shoot() selects by, its tags as one
// string for setTags, whether it is pinned, and a timestamp.
struct Sample
{
    const char *content;
    const char *tags;
    bool pinned;
    const char *modify;
};

// Seeded into every picture's data folder; only the first note is pinned.
const Sample Samples[] = {
    {"Welcome to VantelNotes\n"
     "Notes are plain text. Some markup shows as you type:\n"
     "''bold'', '''italic''' and ==a heading==\n"
     "A finished task is struck through @done\n\n"
     "Links open with a click: https://example.org/notes and mail@example.org\n"
     "Another note is one click away: [Shopping list]\n\n"
     "Search for milk to see the hits light up: milk, Milk, MILK.",
     "\"getting started\"", true, "2026-12-12 09:30:00"},
    {"Shopping list\n! milk\n! bread\n- eggs\n- coffee beans\n- apples", "home", false,
     "2026-12-11 18:05:00"},
    {"Project plan\nMilestones for the next release:\n- import from CSV\n- backups\n", "work",
     false, "2026-12-10 14:00:00"},
    {"Meeting notes 2026-12-09\nAttendees: Ana, Bo, Chen\nDecisions: ship on Friday.", "work",
     false, "2026-12-09 11:15:00"},
    {"Reading list\nThe Pragmatic Programmer\nA Philosophy of Software Design", "", false,
     "2026-11-28 20:40:00"},
    {"Garden\nPlant the tulip bulbs before the first frost.", "home", false, "2026-10-03 08:00:00"},
};

// Shown in the Markdown preview only.
const Sample MarkdownSample = {
    "Release notes\n=============\n\nVersion **1.8.1** brings notes *in and out*:\n\n"
    "- import from text files, Outlook and Toodledo CSV\n"
    "- backups, with a daily copy kept for you\n"
    "- printing, mail and this *Markdown* preview\n\n"
    "> Every note stays plain text.\n\n"
    "Links work too: [the project page](https://example.org/vantelnotes).\n\n"
    "    make test\n",
    "work", false, "2026-12-08 16:20:00"};

// Writes the database file directly, without a running notebook. Only the Markdown picture passes
// `withMarkdown`, so the release notes appear in no other picture.
bool seed(const QString &folder, bool withMarkdown = false)
{
    // `owned` keeps the notes alive until the file is written, and `notes` is the plain pointer
    // list the writer takes.
    std::vector<std::unique_ptr<Note>> owned;
    QVector<Note *> notes;
    TagList tags;
    // Copied into a vector so that the Markdown sample can be appended.
    QVector<Sample> samples(std::begin(Samples), std::end(Samples));
    if (withMarkdown)
        samples << MarkdownSample;
    for (const Sample &s : std::as_const(samples)) {
        auto note = std::make_unique<Note>(false, QString(), 0, false);
        // Each note is marked with the current database version before it is written.
        note->dbVersion = Note::CurrentDbVersion;
        note->setContent(QString::fromUtf8(s.content));
        note->setTags(QString::fromUtf8(s.tags));
        // Every tag of every note is offered to the tag list that is written beside the notes.
        for (const QString &tag : std::as_const(note->tags))
            tags.addByName(tag);
        note->setPinned(s.pinned);
        // Both dates come from the table, not the clock.
        note->modify = note->create = QString::fromLatin1(s.modify);
        notes << note.get();
        owned.push_back(std::move(note));
    }
    // A failed write makes the whole picture fail in shoot().
    return writeDatabaseFile(folder + QLatin1Char('/') + DatabaseFileName, notes, tags);
}

// One picture: the window in a given state.
struct Shot
{
    // The PNG path the picture is saved to.
    QString file;
    // Passed to the window's display mode setting; main() uses 1 for the "on-top" picture.
    int displayMode = 0;
    // Typed into the search box after the window is shown.
    QString search;
    // Title of the note made current; empty leaves the selection as the window chose it.
    QString select;
    // Switches the note to the check list view and makes row 2 current.
    bool asList = false;
    // When false, the window is built with tag support off.
    bool tagSupport = true;
    // Opens the note's tag editor and takes it into the picture.
    bool tagEditor = false;
    // The locale the dates are shown in; empty for the C locale.
    QString locale;
};

// Each picture gets a fresh temporary data folder, so nothing a previous picture did carries over.
bool shoot(const Shot &shot, bool dark)
{
    QTemporaryDir dir;
    if (!dir.isValid() || !seed(dir.path()))
        return false;
    // Set before the window is built, so dates are formatted in this locale.
    QLocale::setDefault(shot.locale.isEmpty() ? QLocale::c() : QLocale(shot.locale));
    Settings settings;
    settings.dataDir = dir.path();
    settings.configLoaded = true;
    settings.darkMode = dark;
    settings.displaymode = shot.displayMode;
    settings.tagsupport = shot.tagSupport;
    settings.internallink = true;
    // Fonts and both window size pairs are fixed so every picture has the same layout.
    settings.listFontFamily = settings.noteFontFamily = QStringLiteral("DejaVu Sans");
    settings.hwidth = 860;
    settings.hheight = 520;
    settings.vwidth = 560;
    settings.vheight = 700;
    SimpleNote window(&settings);
    window.show();
    // Grabbing before the window is exposed would give an empty picture, so this counts as a
    // failure.
    if (!QTest::qWaitForWindowExposed(&window))
        return false;
    if (!shot.select.isEmpty())
        window.noteCollection()->setCurrentNote(
            window.noteCollection()->findByTitle(shot.select, true));
    // The list view takes focus before its row is set.
    if (shot.asList) {
        window.buttonListClicked();
        window.listView()->setFocus();
        window.listView()->setCurrentRow(2);
    }
    if (!shot.search.isEmpty())
        window.searchBox()->setText(shot.search);
    // Starts as the window's frame; the tag editor's frame is added to it when the editor is
    // shown.
    QRect area = window.frameGeometry();
    if (shot.tagEditor) {
        window.tagEditNoteClicked();
        QWidget *panel = window.tagEditor(false);
        if (!panel || !QTest::qWaitForWindowExposed(panel))
            return false;
        area = area.united(panel->frameGeometry());
    }
    // Gives pending layout and painting 200 ms to finish before the grab.
    QTest::qWait(200);
    // The panel is a window of its own: take the screen where both lie.
    const QPixmap picture = shot.tagEditor ? QGuiApplication::primaryScreen()->grabWindow(
                                                 0, area.x(), area.y(), area.width(), area.height())
                                           : window.grab();
    // Saves in the format given by the file suffix, here PNG.
    const bool saved = picture.save(shot.file);
    // The tag editor is hidden before the window closes.
    if (shot.tagEditor)
        window.tagEditor(false)->hide();
    window.close();
    // Restored so the next picture starts from the C locale.
    QLocale::setDefault(QLocale::c());
    return saved;
}

// The Markdown preview of the release notes, beside nothing else.
bool shootMarkdown(const QString &file, bool dark)
{
    // Seeded with the release notes, since this picture selects that note.
    QTemporaryDir dir;
    if (!dir.isValid() || !seed(dir.path(), true))
        return false;
    Settings settings;
    settings.dataDir = dir.path();
    settings.configLoaded = true;
    settings.darkMode = dark;
    settings.listFontFamily = settings.noteFontFamily = QStringLiteral("DejaVu Sans");
    SimpleNote window(&settings);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return false;
    window.noteCollection()->setCurrentNote(
        window.noteCollection()->findByTitle(QStringLiteral("Release notes"), true));
    // Opens the preview for the current note, so the selection above must come first.
    window.buttonMarkdownClicked();
    MarkdownDialog *preview = window.markdownPreview();
    if (!preview || !QTest::qWaitForWindowExposed(preview))
        return false;
    QTest::qWait(200);
    // Only the preview is saved, not the main window behind it.
    const bool saved = preview->grab().save(file);
    window.close();
    return saved;
}

bool shootAbout(const QString &file, bool dark)
{
    // A dialog on its own, with no data folder and no parent.
    AboutSimpleNote about(dark, nullptr, QString(), QStringLiteral("https://example.org"));
    about.show();
    if (!QTest::qWaitForWindowExposed(&about))
        return false;
    QTest::qWait(200);
    return about.grab().save(file);
}

// The options dialog, one picture per tab.
bool shootOptions(const QString &folder, const QString &shade, bool dark)
{
    // Filled with sample values so that every field in the dialog shows something.
    Settings settings;
    settings.listFontFamily = settings.noteFontFamily = settings.printFontFamily =
        QStringLiteral("DejaVu Sans");
    settings.listFontStyle = settings.noteFontStyle = settings.printFontStyle =
        QStringLiteral("Book");
    settings.email = QStringLiteral("me@example.org");
    settings.password = QStringLiteral("not shown");
    settings.enablesync = true;
    settings.hashotkey = true;
    settings.hotkeykey = 'V';
    settings.filedatabase = true;
    settings.textFolder = QStringLiteral("Notes");
    ConfigDialog dialog(true, dark);
    dialog.setRelativeBase(QDir::homePath() + QStringLiteral("/.VantelNotes"),
                           QStringLiteral("relative to the data folder"));
    dialog.loadSettings(settings);
    dialog.show();
    if (!QTest::qWaitForWindowExposed(&dialog))
        return false;
    // The index of each name matches the tab number cast to ConfigDialog::Tab, giving files such
    // as "options-storage-dark.png".
    const char *names[] = {"options", "simplenote", "storage"};
    bool ok = true;
    for (int tab = 0; tab < 3; ++tab) {
        dialog.openAt(ConfigDialog::Tab(tab));
        QTest::qWait(100);
        ok &= dialog.grab().save(
            QStringLiteral("%1/options-%2-%3.png").arg(folder, QLatin1String(names[tab]), shade));
    }
    // Closed by rejecting, so no setting is applied.
    dialog.reject();
    return ok;
}

} // namespace

int main(int argc, char **argv)
{
    // The pictures never need the user's keyring.
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    // Must exist before any widget or theme is created.
    QApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    // "--dark" may appear anywhere; after it is removed, exactly one folder must remain.
    const bool dark = args.removeAll(QStringLiteral("--dark")) > 0;
    if (args.size() != 1) {
        std::fprintf(stderr, "usage: vantelnotes-screenshots [--dark] OUTPUT_FOLDER\n");
        return 2;
    }
    // Applied before any window is built, so every picture uses the dark palette.
    if (dark)
        Theme::applyDark(app);
    const QString out = args.first();
    QDir().mkpath(out);
    const QString shade = dark ? QStringLiteral("dark") : QStringLiteral("light");
    // For example, "at-left" in light mode gives "<out>/at-left-light.png".
    const auto file = [&](const char *name) {
        return out + QLatin1Char('/') + QLatin1String(name) + QLatin1Char('-') + shade +
            QStringLiteral(".png");
    };
    const QString welcome = QStringLiteral("Welcome to VantelNotes");
    const QString shopping = QStringLiteral("Shopping list");
    QList<Shot> shots;
    Shot atLeft;
    atLeft.file = file("at-left");
    atLeft.search = QStringLiteral("milk");
    atLeft.select = welcome;
    shots << atLeft;
    Shot onTop;
    onTop.file = file("on-top");
    onTop.displayMode = 1;
    onTop.select = welcome;
    shots << onTop;
    Shot checkList;
    checkList.file = file("check-list");
    checkList.select = shopping;
    checkList.asList = true;
    shots << checkList;
    Shot tagEditor;
    tagEditor.file = file("tag-editor");
    tagEditor.select = shopping;
    tagEditor.tagEditor = true;
    shots << tagEditor;
    // No note current: the empty editor explains how to start.
    Shot empty;
    empty.file = file("empty-state");
    empty.search = QStringLiteral("nothing has this");
    shots << empty;
    // These two pictures are taken in light mode only, and their names carry no shade.
    if (!dark) {
        Shot finnish;
        finnish.file = out + QStringLiteral("/date-column-fi.png");
        finnish.select = welcome;
        finnish.locale = QStringLiteral("fi_FI");
        shots << finnish;
        Shot tagsOff;
        tagsOff.file = out + QStringLiteral("/tags-off.png");
        tagsOff.select = welcome;
        tagsOff.tagSupport = false;
        shots << tagsOff;
    }
    // `&=` keeps going after a failure, so every picture is still attempted.
    bool ok = true;
    for (const Shot &shot : std::as_const(shots))
        ok &= shoot(shot, dark);
    ok &= shootMarkdown(out + QStringLiteral("/markdown-%1.png").arg(shade), dark);
    ok &= shootAbout(out + QStringLiteral("/about-%1.png").arg(shade), dark);
    ok &= shootOptions(out, shade, dark);
    if (!ok)
        std::fprintf(stderr, "vantelnotes-screenshots: could not render every picture\n");
    // Exits with 0 when all pictures were saved, 1 when any failed, and 2 on bad usage.
    return ok ? 0 : 1;
}
