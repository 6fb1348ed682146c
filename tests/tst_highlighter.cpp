/*
 * Drives SimpleHighlighter on a real QTextDocument and checks which format lands on each
 * character. Expected builds every promised format on its own and turns a block's layout format
 * ranges into a string with one letter per character, so each case compares a line of text with a
 * letter pattern. FakeNotes answers title lookups from a fixed set and records every title asked,
 * and CountingHighlighter counts highlightBlock calls to show how many lines a change recolours.
 * init builds a fresh document with a plain-text layout and a 10-point font, then attach creates
 * the highlighter and lets its first pass run.
 */
#include "ihighlighter.h"
#include "simplehighlighter.h"

#include "testmain.h"
#include <QApplication>
#include <QFont>
#include <QPlainTextDocumentLayout>
#include <QSet>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>

#include <QtTest>
#include <utility>

namespace {

// Knows a fixed set of note titles, as written.
struct FakeNotes : IHighlighter
{
    // Exact-match set: contains() is sensitive to case and to blanks, so " Shopping " is not found
    // while "Shopping" is.
    QSet<QString> titles;
    // Mutable because noteTitleExists is const but must still record each query; init clears it
    // before every test function.
    mutable QStringList asked;
    bool noteTitleExists(const QString &title) const override
    {
        asked << title;
        return titles.contains(title);
    }
};

// Point size given to the document in init; Expected derives its sizes from it: heading 16,
// subheading 13, markup characters 7.
constexpr int FontSize = 10;

// The formats the note should show, one letter per kind, built from the
// colours and sizes the program promises rather than from the highlighter.
struct Expected
{
    // dark only changes the address and link colours and adds a dark foreground to the search
    // format; every other format is the same in both themes.
    explicit Expected(bool dark)
    {
        const QColor urlColour = dark ? QColor(192, 192, 255) : QColor(0, 0, 192);
        const QColor linkColour = dark ? QColor(160, 160, 208) : QColor(32, 32, 128);
        QTextCharFormat url;
        url.setForeground(urlColour);
        url.setUnderlineStyle(QTextCharFormat::SingleUnderline);
        QTextCharFormat link;
        link.setForeground(linkColour);
        link.setUnderlineStyle(QTextCharFormat::SingleUnderline);
        // Copied from link so that only the underline style differs: a missing note keeps the link
        // colour but gets a dashed underline.
        QTextCharFormat missing = link;
        missing.setUnderlineStyle(QTextCharFormat::DashUnderline);
        QTextCharFormat bold;
        bold.setFontWeight(QFont::Bold);
        QTextCharFormat italic;
        italic.setFontItalic(true);
        QTextCharFormat boldItalic = bold;
        boldItalic.setFontItalic(true);
        // Starts from bold, so a heading range matches 'H' only if it is both bold and 16 pt; bold
        // alone at another size would read as '?'.
        QTextCharFormat heading = bold;
        heading.setFontPointSize(FontSize + 6);
        QTextCharFormat subheading = bold;
        subheading.setFontPointSize(FontSize + 3);
        QTextCharFormat marker;
        marker.setFontPointSize(FontSize - 3);
        QTextCharFormat done;
        done.setFontStrikeOut(true);
        QTextCharFormat search;
        search.setBackground(QColor(192, 192, 255));
        // Dark letters on the light hit background, in both themes.
        if (dark)
            search.setForeground(QColor(16, 16, 16));

        // ' ' plain, 'u' web, file or e-mail address, 'l' internal link to a
        // note, 'x' to a missing note, 'b' bold, 'i' italic, 'B' both,
        // 'H' heading, 'h' subheading, 'k' markup characters, 'd' done,
        // 's' search word; '?' anything else.
        kinds = {{'u', url},    {'l', link},       {'x', missing}, {'b', bold},
                 {'i', italic}, {'B', boldItalic}, {'H', heading}, {'h', subheading},
                 {'k', marker}, {'d', done},       {'s', search}};
    }

    // Starts with one blank per character (block.length() counts the block separator, hence the
    // minus one), then each layout format range overwrites its span with the letter of the kind
    // whose format is equal, or '?'. Characters no range covers stay blank, which is how "plain"
    // is checked. Where ranges overlap, the later range in the list wins.
    QString letters(const QTextBlock &block) const
    {
        QString result(block.length() - 1, QLatin1Char(' '));
        const auto ranges = block.layout()->formats();
        for (const QTextLayout::FormatRange &range : ranges) {
            QChar letter = QLatin1Char('?');
            for (const auto &kind : kinds) {
                // QTextCharFormat equality compares every property, so a range with one extra or
                // different property (say a colour from the other theme) gets '?'. The loop does
                // not stop at a match, so a later equal kind would win.
                if (kind.second == range.format)
                    letter = QLatin1Char(kind.first);
            }
            for (int i = range.start; i < range.start + range.length; ++i)
                result[i] = letter;
        }
        return result;
    }

    // Letter and format pairs, searched in this order by letters().
    QVector<QPair<char, QTextCharFormat>> kinds;
};

// Counts the lines it colours.
class CountingHighlighter : public SimpleHighlighter
{
public:
    using SimpleHighlighter::SimpleHighlighter;
    // Public so a test can reset it after loading and count only the blocks an edit recolours.
    int lines = 0;

protected:
    // QSyntaxHighlighter calls this once per block it recolours; counting and then delegating
    // leaves the colouring itself unchanged.
    void highlightBlock(const QString &text) override
    {
        ++lines;
        SimpleHighlighter::highlightBlock(text);
    }
};

} // namespace

class TestHighlighter : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void rules_data();
    void rules();
    void switches_data();
    void switches();
    void darkColours();
    void fontSizeChangesHeadings();
    void searchChangeRecoloursEveryLine();
    void editRecoloursOnlyItsLine();
    void asksAboutTheTitleAsWritten();

private:
    // The kinds of format shown on a line, one letter per character.
    QString lettersOf(int line = 0) const
    {
        // Line numbers are block numbers: each paragraph of a plain-text document is one block.
        return expected.letters(document->findBlockByNumber(line));
    }
    void load(const QString &text);
    void attach(bool dark);

    // Owned by the test: made in init, deleted in cleanup after the highlighter that formats it.
    QTextDocument *document = nullptr;
    // Highlights `document`.
    CountingHighlighter *highlighter = nullptr;
    // Lives as long as the test object; the highlighter only holds a pointer to it, set in attach
    // and in switches.
    FakeNotes notes;
    // Light-theme formats, matching attach(false) in init; darkColours builds its own
    // Expected(true).
    Expected expected {false};
};

void TestHighlighter::init()
{
    // A new document per test function, so no text, format or highlighter state carries over
    // between cases.
    document = new QTextDocument;
    // As in the note editor: without a layout a document reports no edits.
    document->setDocumentLayout(new QPlainTextDocumentLayout(document));
    // Only the size is changed, so the expected heading and marker sizes can be computed from
    // FontSize alone.
    QFont font = document->defaultFont();
    font.setPointSize(FontSize);
    document->setDefaultFont(font);
    // Includes a title with a blank so a bracketed title with inner spaces can resolve to a real
    // note.
    notes.titles = {"Shopping", "Old notes"};
    notes.asked.clear();
    attach(false);
}

void TestHighlighter::attach(bool dark)
{
    // Deleting first means only one highlighter formats the document at a time; on the first call
    // the pointer is null and delete does nothing.
    delete highlighter;
    highlighter = new CountingHighlighter(document, dark);
    // Set before the first pass runs, so bracketed titles are checked from the start.
    highlighter->setNoteLookup(&notes);
    // A new highlighter colours its document once the event loop runs;
    // from then on every change is coloured as it happens, as in the
    // running program.
    QCoreApplication::processEvents();
}

void TestHighlighter::cleanup()
{
    // Highlighter goes before the document it refers to.
    delete highlighter;
    highlighter = nullptr;
    delete document;
    document = nullptr;
}

void TestHighlighter::load(const QString &text)
{
    // Replaces every block; since attach already let the first pass run, the new blocks are
    // coloured as they are inserted, with no event loop needed before checking.
    document->setPlainText(text);
}

void TestHighlighter::rules_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QStringList>("search");
    // The letter pattern must have exactly one letter per character of the line.
    QTest::addColumn<QString>("letters");

    const QStringList none;
    // Addresses.
    QTest::newRow("address at line start")
        << "http://a.org/x rest" << none << "uuuuuuuuuuuuuu     ";
    QTest::newRow("address after a blank, comma included")
        << "see https://a.org, then" << none << "    uuuuuuuuuuuuuu     ";
    QTest::newRow("address after a tab") << "\tfile:///tmp/a b" << none << " uuuuuuuuuuuuu  ";
    // An address must start the line or follow a blank or tab; preceded by "x" nothing is
    // coloured.
    QTest::newRow("address glued to a word") << "xhttp://a.org" << none << "             ";
    QTest::newRow("address in capitals") << "WWW.A.ORG x" << none << "uuuuuuuuu  ";
    QTest::newRow("two addresses") << "www.a.org http://b.org" << none << "uuuuuuuuu uuuuuuuuuuuu";
    // E-mail addresses.
    QTest::newRow("e-mail") << "mail bob@a.org now" << none << "     uuuuuuuuu    ";
    QTest::newRow("e-mail ends at a stop character") << "bob@a.org;x" << none << "uuuuuuuuu  ";
    // With nothing but a blank after the dot there is no address; one character after the dot, as
    // in the next row, is enough.
    QTest::newRow("e-mail, dot is the last character") << "bob@a. x" << none << "        ";
    QTest::newRow("e-mail, one character after the dot") << "bob@a.c" << none << "uuuuuuu";
    QTest::newRow("e-mail with two @") << "a@b@c.org" << none << "         ";
    // The "@x" that opens the line is not an address, yet the scan still finds the later one at
    // index 3.
    QTest::newRow("e-mail after an @ opening the line") << "@x bob@a.org" << none << "   uuuuuuuuu";
    // Internal links.
    QTest::newRow("link to a note") << "see [Shopping] x" << none << "     llllllll   ";
    QTest::newRow("doubled brackets") << "[[Shopping]]" << none << "  llllllll  ";
    QTest::newRow("link to a missing note") << "[Nowhere]" << none << " xxxxxxx ";
    // The opening bracket must not be glued to a word before it, and the next row shows the same
    // for the closing bracket and a word after it.
    QTest::newRow("bracket glued to a word") << "a[Shopping]" << none << "           ";
    QTest::newRow("bracket followed by a word") << "[Shopping]s" << none << "           ";
    QTest::newRow("blanks only") << "[  ] x" << none << "      ";
    QTest::newRow("title with blanks") << "[Old notes]" << none << " lllllllll ";
    // Text format.
    QTest::newRow("bold") << "''bold''" << none << "kkbbbbkk";
    QTest::newRow("italic") << "'''it'''" << none << "kkkiikkk";
    QTest::newRow("bold italic") << "''''bi''''" << none << "kkkkBBkkkk";
    QTest::newRow("heading") << "==Title==" << none << "kkHHHHHkk";
    QTest::newRow("subheading") << "===Sub===" << none << "kkkhhhkkk";
    // Four quotes with nothing between them form no pair, so nothing is coloured, not even as
    // markup.
    QTest::newRow("nothing between the markers") << "'''' x" << none << "      ";
    QTest::newRow("unclosed marker") << "''open" << none << "      ";
    QTest::newRow("two pairs on one line") << "''a'' ==b==" << none << "kkbkk kkHkk";
    // The "==" at index 0 opens before the "''" at index 4, so everything between the outer
    // markers is heading, inner quotes included.
    QTest::newRow("earliest opening wins") << "==a ''b'' c==" << none << "kkHHHHHHHHHkk";
    // Inside a bold pair the bracketed title takes the bold format; no link letters remain.
    QTest::newRow("markup replaces a link") << "''a [Shopping] b''" << none << "kkbbbbbbbbbbbbbbkk";
    // Done lines.
    QTest::newRow("done") << "milk @done" << none << "dddddddddd";
    QTest::newRow("done in capitals") << "milk @DONE" << none << "dddddddddd";
    // "@done" only counts at the very end of the line; a trailing full stop leaves the whole line
    // plain.
    QTest::newRow("done then a full stop") << "milk @done." << none << "           ";
    // The done format covers the whole line and replaces the address colour.
    QTest::newRow("done replaces a link") << "http://a.org @done" << none << "dddddddddddddddddd";
    // Search words.
    QTest::newRow("two words, any case")
        << "Milk and eggs, MILK" << QStringList {"milk", "EGG"} << "ssss     sss   ssss";
    QTest::newRow("search over a link")
        << "http://a.org x" << QStringList {"a.org"} << "uuuuuuusssss  ";
    QTest::newRow("search over done") << "milk @done" << QStringList {"milk"} << "ssssdddddd";
    // After a match at 0 the scan resumes at index 2, so the overlapping match at 1 is never made.
    QTest::newRow("matches do not overlap") << "aaa" << QStringList {"aa"} << "ss ";
    QTest::newRow("empty words are skipped") << "axb" << QStringList {"", "x"} << " s ";
}

void TestHighlighter::rules()
{
    QFETCH(QString, line);
    QFETCH(QStringList, search);
    QFETCH(QString, letters);

    // Set before loading, so the load pass already uses the words.
    highlighter->setSearchWords(search);
    load(line);
    QCOMPARE(lettersOf(), letters);
}

void TestHighlighter::switches_data()
{
    QTest::addColumn<bool>("links");
    QTest::addColumn<bool>("format");
    QTest::addColumn<bool>("lookup");
    QTest::addColumn<QString>("letters");

    const QString line = "[Shopping] ''b'' www.a.org";
    QTest::newRow("all on") << true << true << true << " llllllll  kkbkk uuuuuuuuu";
    QTest::newRow("links off") << false << true << true << "           kkbkk uuuuuuuuu";
    QTest::newRow("format off") << true << false << true << " llllllll        uuuuuuuuu";
    // Without a lookup a bracketed title is not marked at all, not even as missing; the other
    // kinds are unaffected.
    QTest::newRow("no one to ask") << true << true << false << "           kkbkk uuuuuuuuu";
}

void TestHighlighter::switches()
{
    QFETCH(bool, links);
    QFETCH(bool, format);
    QFETCH(bool, lookup);
    QFETCH(QString, letters);

    load("[Shopping] ''b'' www.a.org");
    // Switching re-colours the note at once.
    highlighter->setLinksOn(links);
    highlighter->setFormatOn(format);
    // A null pointer here is what the "no one to ask" row relies on.
    highlighter->setNoteLookup(lookup ? &notes : nullptr);
    QCOMPARE(lettersOf(), letters);
}

void TestHighlighter::darkColours()
{
    // Replaces the light highlighter on the same document with a dark one.
    attach(true);
    highlighter->setSearchWords({"x"});
    load("www.a.org [Shopping] [Nowhere] bob@a.org x");
    // The member `expected` holds light formats, so a dark Expected is built here; a light colour
    // would read as '?'.
    QCOMPARE(Expected(true).letters(document->firstBlock()),
             QString("uuuuuuuuu  llllllll   xxxxxxx  uuuuuuuuu s"));
}

void TestHighlighter::fontSizeChangesHeadings()
{
    load("==Big== ===Mid=== ''b''");
    // At 14 pt the heading is 14 + 6 = 20, the subheading 14 + 3 = 17 and the markup characters 14
    // - 3 = 11, so the change must reach lines already coloured.
    highlighter->setNoteFontSize(14);
    const auto ranges = document->firstBlock().layout()->formats();
    // Keyed by range start; value() gives 0 for a start no range has, so a missing range fails the
    // comparison.
    QMap<int, qreal> sizeAt;
    for (const QTextLayout::FormatRange &range : ranges)
        sizeAt[range.start] = range.format.fontPointSize();
    QCOMPARE(sizeAt.value(0), 11.0); // "=="
    QCOMPARE(sizeAt.value(2), 20.0); // "Big"
    QCOMPARE(sizeAt.value(11), 17.0); // "Mid"
    QCOMPARE(sizeAt.value(18), 11.0); // "''"
}

void TestHighlighter::searchChangeRecoloursEveryLine()
{
    load("apple\nbanana\napple pie");
    // Changing the words recolours every line, not only one being edited.
    highlighter->setSearchWords({"apple"});
    QCOMPARE(lettersOf(0), QString("sssss"));
    QCOMPARE(lettersOf(1), QString("      "));
    QCOMPARE(lettersOf(2), QString("sssss    "));
    // An empty list removes the search format from lines already coloured.
    highlighter->setSearchWords({});
    QCOMPARE(lettersOf(2), QString("         "));
}

void TestHighlighter::editRecoloursOnlyItsLine()
{
    // 303 lines; "see htt" is not yet an address, and the 100-line tail would make any pass over
    // the whole note show as a count far above one.
    load("first\nsee htt\nlast ''b''" + QString("\nmore [Shopping]").repeated(100));
    // Reset after loading so only the blocks recoloured by the edit are counted.
    highlighter->lines = 0;
    QTextCursor cursor(document->findBlockByNumber(1));
    cursor.movePosition(QTextCursor::EndOfBlock);
    cursor.insertText("p://a.org");
    QCOMPARE(lettersOf(1), QString("    uuuuuuuuuuuu"));
    QCOMPARE(lettersOf(2), QString("     kkbkk"));
    // A keystroke must not cost a pass over the whole note.
    QCOMPARE(highlighter->lines, 1);
}

void TestHighlighter::asksAboutTheTitleAsWritten()
{
    // The title set holds "Shopping" without blanks, so the lookup must fail if the blanks are
    // passed through as written.
    load("[ Shopping ]");
    QVERIFY(!notes.asked.isEmpty());
    // std::as_const keeps the range-for from detaching the shared list.
    for (const QString &title : std::as_const(notes.asked))
        QCOMPARE(title, QString(" Shopping "));
    // All ten characters between the brackets, blanks included, take the missing-note format.
    QCOMPARE(lettersOf(), QString(" xxxxxxxxxx "));
}

VN_TEST_MAIN(TestHighlighter)

#include "tst_highlighter.moc"
