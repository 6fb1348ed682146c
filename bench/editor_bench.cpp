/*
 * Builds a fixed 1 MB note and a 1,000-item list note, and times how long a shown editor or list
 * view takes to load, edit, re-highlight or fill them until repainted. A CountingHighlighter on
 * the editor's document and PaintCounter event filters on the viewports keep running totals;
 * `counted` wraps each timed body to record only the change in those totals, which logPerRun turns
 * into per-run averages. In measureEditor the load comes first; the keystroke and search measures
 * reuse the loaded document, and reload it only if the load measure was skipped.
 */
#include "editor_bench.h"

#include "harness.h"
#include "ihighlighter.h"
#include "simplehighlighter.h"
#include "simplelistednote.h"
#include "simpletextedit.h"

#include <QApplication>
#include <QKeyEvent>
#include <QSet>
#include <QTextBlock>
#include <cstdio>
#include <memory>

namespace {

const QString LoadName = QStringLiteral("editor_load_1mb");
const QString KeystrokeName = QStringLiteral("editor_keystroke_1mb");
const QString SearchName = QStringLiteral("editor_search_rehighlight_1mb");
const QString ListFillName = QStringLiteral("listnote_fill_1000");

// Small, fixed generator: the same note on every run and every machine.
class Random
{
public:
    // Xorshift generator; a zero seed would stay zero forever, so both seeds used here are
    // non-zero.
    explicit Random(quint32 seed)
        : state(seed)
    { }
    quint32 next()
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
    // The modulo needs a positive bound; chance(2) is true when below(100) returns 0 or 1, about
    // 2% of calls.
    int below(int bound) { return int(next() % quint32(bound)); }
    bool chance(int percent) { return below(100) < percent; }

private:
    quint32 state;
};

const char *const Words[] = {
    "meeting", "budget",  "garden",  "project", "call",    "review", "draft",   "notes",
    "list",    "friday",  "morning", "client",  "invoice", "report", "travel",  "ticket",
    "order",   "kitchen", "paint",   "window",  "letter",  "plan",   "weekly",  "summary",
    "remind",  "check",   "update",  "design",  "team",    "agenda", "minutes", "follow",
    "up",      "and",     "the",     "with",    "for",     "from",   "about",   "before",
    "after",   "today",   "next",    "week",    "ideas",   "books",  "music",   "recipe",
};
// Six rows of eight give 48 words.
constexpr int WordCount = int(sizeof(Words) / sizeof(Words[0]));
// Only titles 0 to 399 go into the lookup, while links pick from 0 to 799, so about half the links
// name an existing note.
constexpr int TitleCount = 400;

QString title(int number)
{
    return QStringLiteral("Note %1").arg(number);
}

// About 10,000 lines and 1,000,000 characters of ordinary note text with web,
// file and e-mail addresses, internal links, the quote and equals markup,
// done lines and indented lines.
QString makeBigNote()
{
    Random random(20240611u);
    QString text;
    text.reserve(1050000);
    int line = 0;
    // The last line can run past one million characters; the reserve of 1,050,000 leaves room for
    // it.
    while (text.size() < 1000000) {
        ++line;
        // About 2% of lines are headings, half in the two-equals form and half in the three-equals
        // form; `continue` skips the words and the done mark for them.
        if (random.chance(2)) {
            text += random.chance(50) ? QStringLiteral("==Heading %1==\n").arg(line)
                                      : QStringLiteral("===Section %1===\n").arg(line);
            continue;
        }
        if (random.chance(10))
            text += random.chance(50) ? QStringLiteral("\t") : QStringLiteral("    ");
        // Each line has 10 to 19 words.
        const int words = 10 + random.below(10);
        for (int w = 0; w < words; ++w) {
            if (w > 0)
                text += QLatin1Char(' ');
            // Out of 1000: 0–7 https, 8–11 http, 12–13 www, 14 file, 15–19 e-mail, 20–24 link,
            // 25–29 two quotes, 30–32 three, 33 four, and 34–999 a plain word (96.6%).
            const int kind = random.below(1000);
            if (kind < 8)
                text += QStringLiteral("https://www.example.com/page/%1?id=%2")
                            .arg(random.below(5000))
                            .arg(random.below(100));
            else if (kind < 12)
                text +=
                    QStringLiteral("http://intranet.example.org/wiki/%1").arg(random.below(900));
            else if (kind < 14)
                text += QStringLiteral("www.site%1.org,").arg(random.below(300));
            else if (kind < 15)
                text +=
                    QStringLiteral("file:///home/user/documents/file%1.txt").arg(random.below(50));
            else if (kind < 20)
                text +=
                    QStringLiteral("name%1@mail%2.com").arg(random.below(999)).arg(random.below(9));
            else if (kind < 25)
                text += QLatin1Char('[') + title(random.below(2 * TitleCount)) + QLatin1Char(']');
            else if (kind < 30)
                text += QStringLiteral("''%1 %2''")
                            .arg(QLatin1String(Words[random.below(WordCount)]),
                                 QLatin1String(Words[random.below(WordCount)]));
            else if (kind < 33)
                text +=
                    QStringLiteral("'''%1'''").arg(QLatin1String(Words[random.below(WordCount)]));
            else if (kind < 34)
                text +=
                    QStringLiteral("''''%1''''").arg(QLatin1String(Words[random.below(WordCount)]));
            else
                text += QLatin1String(Words[random.below(WordCount)]);
        }
        if (random.chance(3))
            text += QStringLiteral(" @done");
        text += QLatin1Char('\n');
    }
    return text;
}

// A title, then ticked, unticked and unmarked items.
QString makeListNote(int items)
{
    Random random(7u);
    QString text = QStringLiteral("Packing list\n");
    for (int i = 0; i < items; ++i) {
        const int kind = random.below(3);
        // Each kind comes up about a third of the time, with 0 giving "! ", 1 giving "- " and 2 no
        // mark.
        text += kind == 0 ? QStringLiteral("! ") : kind == 1 ? QStringLiteral("- ") : QString();
        // The two-argument arg fills %1 and %2, then the item number fills %3, so no two lines are
        // the same.
        text += QStringLiteral("%1 %2 %3\n")
                    .arg(QLatin1String(Words[random.below(WordCount)]),
                         QLatin1String(Words[random.below(WordCount)]))
                    .arg(i);
    }
    return text;
}

// Answers from a hash, as the window's own lookup should.
struct TitleLookup : IHighlighter
{
    QSet<QString> titles;
    // The text is lowered here and the titles are stored lowered, so "note 12" and "Note 12" both
    // match.
    bool noteTitleExists(const QString &text) const override
    {
        return titles.contains(text.toLower());
    }
};

// The highlighter, counting the lines it colours.
class CountingHighlighter : public SimpleHighlighter
{
public:
    using SimpleHighlighter::SimpleHighlighter;
    long long blocks = 0;

protected:
    // Counted before delegating, so every call is tallied, including re-colouring after a search
    // change.
    void highlightBlock(const QString &text) override
    {
        ++blocks;
        SimpleHighlighter::highlightBlock(text);
    }
};

struct PaintCounter : QObject
{
    int paints = 0;
    // Only counts; the base result lets the paint go on.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return QObject::eventFilter(watched, event);
    }
};

void info(const QString &text)
{
    std::fprintf(stderr, "%s\n", qPrintable(text));
}

void logPerRun(const QString &what, const Timing &timing, long long blocks, int paints)
{
    if (timing.runs == 0)
        return;
    info(QStringLiteral("  %1: %2 lines coloured and %3 paints per timed run")
             .arg(what)
             .arg(double(blocks) / timing.runs, 0, 'f', 1)
             .arg(double(paints) / timing.runs, 0, 'f', 1));
}

// sendEvent delivers both events at once, so the edit is done when this returns; settleEvents then
// brings layout and painting up to date.
void typeKey(QWidget *widget, int key, const QString &text)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(widget, &release);
}

void measureEditor(Harness &harness)
{
    const QString note = makeBigNote();
    info(QStringLiteral("editor note: %1 lines, %2 characters")
             .arg(note.count(QLatin1Char('\n')))
             .arg(note.size()));

    TitleLookup lookup;
    for (int i = 0; i < TitleCount; ++i)
        lookup.titles.insert(title(i).toLower());

    // As the window sets it up: the highlighter attached to an empty editor
    // at start-up, the notes loaded later.
    SimpleTextEdit editor;
    editor.resize(800, 600);
    // Attached while the editor is still empty, so the loads below colour the note as the window
    // would.
    auto *highlighter = new CountingHighlighter(editor.document(), false);
    highlighter->setNoteLookup(&lookup);
    PaintCounter paints;
    editor.viewport()->installEventFilter(&paints);
    editor.show();
    settleEvents();

    // The returned step keeps `blocks` and `painted` by reference, so both must outlive the
    // measure; here they sit in the enclosing block. Setup and teardown fall outside the wrap and
    // are not counted.
    const auto counted = [&](const Harness::Step &body, long long &blocks, int &painted) {
        return [&, body] {
            const long long blocksBefore = highlighter->blocks;
            const int paintsBefore = paints.paints;
            body();
            blocks += highlighter->blocks - blocksBefore;
            painted += paints.paints - paintsBefore;
        };
    };

    {
        long long blocks = 0;
        int painted = 0;
        // The untimed setup empties the editor, so each timed run loads into an empty document.
        const Timing timing = harness.measure(
            LoadName, RunPlan {5, 20, 3000.0},
            [&] {
                editor.setPlainText(QString());
                settleEvents();
            },
            counted(
                [&] {
                    editor.setPlainText(note);
                    settleEvents();
                },
                blocks, painted));
        logPerRun(LoadName, timing, blocks, painted);
    }

    if (harness.wants(KeystrokeName) || harness.wants(SearchName)) {
        // If the load measure was not wanted, the document is still empty here.
        if (editor.document()->characterCount() < note.size()) {
            editor.setPlainText(note);
            settleEvents();
        }
        // The caret in the middle of the middle line, shown on screen.
        const QTextBlock middle = editor.document()->findBlockByNumber(editor.blockCount() / 2);
        QTextCursor cursor(middle);
        cursor.setPosition(middle.position() + middle.length() / 2);
        editor.setTextCursor(cursor);
        editor.centerCursor();
        settleEvents();

        long long blocks = 0;
        int painted = 0;
        // At least 20 runs, then up to 200 while the timed total stays under one second.
        const Timing timing =
            harness.measure(KeystrokeName, RunPlan {20, 200, 1000.0}, Harness::Step(),
                            counted(
                                [&] {
                                    typeKey(&editor, Qt::Key_X, QStringLiteral("x"));
                                    settleEvents();
                                },
                                blocks, painted),
                            [&] {
                                // Takes the character out again, so every run types into the same
                                // line.
                                typeKey(&editor, Qt::Key_Backspace, QString());
                                settleEvents();
                            });
        logPerRun(KeystrokeName, timing, blocks, painted);
    }

    if (harness.wants(SearchName)) {
        // Every run changes the words, as typing in the search box does.
        const QStringList searches[] = {{QStringLiteral("meeting")},
                                        {QStringLiteral("example"), QStringLiteral("done")}};
        int turn = 0;
        long long blocks = 0;
        int painted = 0;
        const Timing timing =
            harness.measure(SearchName, RunPlan {5, 20, 3000.0}, Harness::Step(),
                            counted(
                                [&] {
                                    // `turn` alternates between the two lists, so the words always
                                    // differ from the previous run's.
                                    highlighter->setSearchWords(searches[turn++ % 2]);
                                    settleEvents();
                                },
                                blocks, painted));
        logPerRun(SearchName, timing, blocks, painted);
    }
}

void measureListFill(Harness &harness)
{
    // The finished note has 1,001 lines: the title plus 1,000 items.
    const QString note = makeListNote(1000);
    SimpleTextEdit editor;
    SimpleListedNote list(&editor);
    list.resize(400, 600);
    PaintCounter paints;
    list.viewport()->installEventFilter(&paints);
    list.show();
    settleEvents();

    int painted = 0;
    const Timing timing = harness.measure(
        ListFillName, RunPlan {10, 100, 1000.0},
        [&] {
            // Clearing in the untimed setup makes each timed run fill an empty list.
            list.clear();
            settleEvents();
        },
        [&] {
            const int before = paints.paints;
            list.setNote(note);
            settleEvents();
            painted += paints.paints - before;
        });
    // The count is read after the last run, so it shows how many rows one fill produced.
    if (timing.runs > 0)
        info(QStringLiteral("  %1: %2 rows, %3 paints per timed run")
                 .arg(ListFillName)
                 .arg(list.count())
                 .arg(double(painted) / timing.runs, 0, 'f', 1));
}

} // namespace

void runEditorMeasures(Harness &harness)
{
    // The editor and its 1 MB note are built only if at least one of its three measures is wanted;
    // measureEditor then checks each measure on its own.
    if (harness.wants(LoadName) || harness.wants(KeystrokeName) || harness.wants(SearchName))
        measureEditor(harness);
    if (harness.wants(ListFillName))
        measureListFill(harness);
}
