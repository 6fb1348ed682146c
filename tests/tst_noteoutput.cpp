// The current note taken out of the program: printed (to a PDF file here),
// handed to the mail program as a mailto: address, and shown as rendered
// Markdown in the preview window.
#include "iofixture.h"
#include "mailto.h"
#include "markdowndialog.h"
#include "markdownpage.h"
#include "notecollection.h"
#include "noteprinter.h"
#include "simpletextedit.h"

#include "testmain.h"
#include <QDesktopServices>
#include <QDir>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QScrollBar>
#include <QStandardPaths>
#include <QUrlQuery>

#include <QtTest>

namespace {

// Collects every URL that QDesktopServices hands to it, so the tests can check what would have
// been opened without starting any real program. It needs Q_OBJECT because setUrlHandler finds the
// receiving method by name.
class UrlCatcher : public QObject
{
    Q_OBJECT

public:
    // Filled in call order, so the tests can compare both the count and the exact sequence of
    // URLs.
    QList<QUrl> urls;

public slots:
    // The tests register this object with the method name "open", and QDesktopServices then calls
    // this slot with each URL of the registered scheme.
    void open(const QUrl &url) { urls << url; }
};

// Counts page objects by matching "/Type /Page" in the raw file. The lookahead keeps "/Type
// /Pages", the page tree node, from being counted as a page.
int pdfPages(const QString &path)
{
    // Static, so the pattern is compiled only once for all calls.
    static const QRegularExpression page(QStringLiteral("/Type\\s*/Page(?![a-zA-Z])"));
    const QByteArray bytes = fileBytes(path);
    // Every byte, zero bytes of the compressed streams included.
    const QString text = QString::fromLatin1(bytes.constData(), bytes.size());
    // Each match is one page object. A file with no match gives 0.
    int count = 0;
    auto it = page.globalMatch(text);
    while (it.hasNext()) {
        it.next();
        ++count;
    }
    return count;
}

// The text of each page, when poppler's pdftotext is at hand.
QStringList pdfText(const QString &path)
{
    // Without the tool, this returns an empty list, and callers treat that as "skip the text
    // checks" rather than as a failure.
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
    if (tool.isEmpty())
        return {};
    QProcess process;
    // "-" sends the text to standard output. "-layout" keeps the header and footer on their own
    // lines within each page.
    process.start(tool, {QStringLiteral("-layout"), path, QStringLiteral("-")});
    // A run that is still going after 30 seconds also counts as having no text.
    if (!process.waitForFinished(30000))
        return {};
    // pdftotext ends each page with a form feed, so splitting on it gives one entry per page.
    // SkipEmptyParts drops the empty piece after the final form feed, so the list size equals the
    // page count.
    return QString::fromUtf8(process.readAllStandardOutput())
        .split(QLatin1Char('\f'), Qt::SkipEmptyParts);
}

void toPdf(QPrinter *printer, const QString &path)
{
    printer->setOutputFormat(QPrinter::PdfFormat);
    printer->setOutputFileName(path);
    printer->setPageSize(QPageSize(QPageSize::A4));
}

// Builds count numbered lines joined by newlines, with no trailing newline. A count of 0 gives an
// empty string. Each line contains "of the note", which printedPages counts to prove no line was
// lost.
QString lines(int count)
{
    QStringList out;
    for (int i = 1; i <= count; ++i)
        out << QStringLiteral("Line %1 of the note").arg(i);
    return out.join(QLatin1Char('\n'));
}

} // namespace

class TestNoteOutput : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void printedPages_data();
    void printedPages();
    void printFromTheWindow();

    void mailAddress_data();
    void mailAddress();
    void mailFromTheWindow();
    void mailWithoutMailProgram();

    void markdownFile_data();
    void markdownFile();
    void markdownFlags_data();
    void markdownFlags();
    void failedRenderShowsNothingOld();
    void previewFollowsTheSelection();
    void previewFollowsTyping();
    void previewLinks();
    void previewHidesWithTheWindow();
    void saveThePage();

private:
    // Rebuilt before every test by init. It gives the temporary folder, the settings, the main
    // window and key presses.
    WindowFixture f;
    // Scripted answers to dialogs, plus a record of which dialogs were shown. It is replaced and
    // installed fresh before each test, so counts such as shownOf("print") start from zero.
    IoScript script;
};

void TestNoteOutput::init()
{
    f.reset();
    script = IoScript();
    script.install();
    // markdownFlags sets this variable with qputenv. Clearing it here keeps one test's value from
    // changing how later tests render Markdown.
    qunsetenv("MARKDOWN_FLAGS");
}

void TestNoteOutput::cleanup()
{
    // Destroys the main window after each test, so its preview and handlers don't carry over into
    // the next one.
    f.window.reset();
}

void TestNoteOutput::printedPages_data()
{
    // A fraction of the lines that fit on one page. For example, 2.5 means two and a half pages of
    // text.
    QTest::addColumn<double>("pages"); // text height in pages
    QTest::addColumn<int>("expected");
    QTest::newRow("one line") << 0.0 << 1;
    QTest::newRow("half a page") << 0.5 << 1;
    QTest::newRow("two and a half pages") << 2.5 << 3;
    QTest::newRow("four and a half pages") << 4.5 << 5;
}

// Prints a note sized in pages and checks the page count three ways: the count printNote returns,
// the page objects in the PDF, and, when pdftotext exists, the text of each page.
void TestNoteOutput::printedPages()
{
    QFETCH(double, pages);
    QFETCH(int, expected);
    const QString pdf = f.path("note.pdf");
    // At screen resolution, printer.height() and the font metrics below use the same device
    // pixels, so the lines-per-page figure matches what printNote lays out.
    QPrinter printer(QPrinter::ScreenResolution);
    toPdf(&printer, pdf);
    const QFont font(QStringLiteral("DejaVu Sans"), 10);
    // These are the same fixed amounts taken off the page height as the printout uses. Changing
    // the header or footer layout means changing this figure too.
    const int textHeight = printer.height() - 1 - 40 - 59;
    const int perPage = textHeight / QFontMetrics(font, &printer).lineSpacing();
    // Worked example: if perPage is 60, the 2.5 row gives count 150, which is the title plus 149
    // numbered lines, and 3 pages are expected. qMax keeps the 0.0 row at one line, the title
    // alone, with lines(0) adding nothing.
    const int count = qMax(1, int(pages * perPage));
    const QString title = QStringLiteral("Quarterly plan & notes");
    const int printed =
        printNote(&printer, title + "\n" + lines(count - 1), title, "2026-03-04 05:06:07", font);
    QCOMPARE(printed, expected);
    QCOMPARE(pdfPages(pdf), expected);

    const QStringList text = pdfText(pdf);
    if (text.isEmpty())
        QSKIP("pdftotext (poppler-utils) is needed to read the printed pages");
    QCOMPARE(text.size(), expected);
    for (int page = 1; page <= expected; ++page) {
        const QString &shown = text.at(page - 1);
        // Header: the title on every page; footer: the page and the program.
        QVERIFY2(shown.trimmed().startsWith(title), qPrintable(shown.left(200)));
        QVERIFY(shown.contains(QStringLiteral("Page %1").arg(page)));
        QVERIFY(shown.contains("VantelNotes"));
        QVERIFY(shown.contains("2026"));
    }
    // Every line is printed once, none lost between pages.
    const QString all = text.join(QString());
    // The title contains no "of the note", so only the count - 1 numbered lines are counted. A
    // line printed twice at a page break, or dropped there, changes this number.
    QCOMPARE(all.count("of the note"), count - 1);
}

void TestNoteOutput::printFromTheWindow()
{
    // The note's first line, "Printed note", becomes its title. The check below finds it at the
    // top of page 1.
    QVERIFY(seedDatabase(f.dir->path(), {{"Printed note\nwith two lines"}}));
    SimpleNote *window = f.open();
    const QString pdf = f.path("out.pdf");

    // Cancelled: nothing printed.
    window->buttonPrintClicked();
    // With no script.print set, the dialog counts as cancelled. It was shown once, but no file may
    // appear.
    QCOMPARE(script.shownOf("print").size(), 1);
    QVERIFY(!QFileInfo::exists(pdf));

    script.print = [&](QPrinter *printer) {
        toPdf(printer, pdf);
        return true;
    };
    // Ctrl+P must open the same print path as the button, shown by the second dialog count.
    f.key(Qt::Key_P, Qt::ControlModifier);
    QCOMPARE(script.shownOf("print").size(), 2);
    QCOMPARE(pdfPages(pdf), 1);
    const QStringList text = pdfText(pdf);
    if (!text.isEmpty())
        QVERIFY(text.first().trimmed().startsWith("Printed note"));
    // A successful print shows no warning.
    QCOMPARE(script.shownOf("warning"), QStringList());
}

void TestNoteOutput::mailAddress_data()
{
    QTest::addColumn<QString>("recipient");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("body");
    // The rows cover characters that have a meaning inside a query (&, ?, #, % and +), plus
    // non-ASCII text, so each must survive encoding and decoding unchanged.
    QTest::newRow("no recipient") << ""
                                  << "Plain"
                                  << "Plain\ntext";
    QTest::newRow("ampersand") << "me@example.org"
                               << "Salt & pepper"
                               << "a & b = c";
    QTest::newRow("question mark") << "me@example.org"
                                   << "Why? Because"
                                   << "?x=1&y=2";
    QTest::newRow("hash and percent") << ""
                                      << "#1 at 100%"
                                      << "50% #tag +plus";
    QTest::newRow("non-ascii") << "" << QString::fromUtf8("Café – naïve 日本")
                               << QString::fromUtf8("Grüße\nЁж 😀");
}

void TestNoteOutput::mailAddress()
{
    QFETCH(QString, recipient);
    QFETCH(QString, title);
    QFETCH(QString, body);
    const QUrl url = mailtoUrl(recipient, title, body);
    QVERIFY(url.isValid());
    QCOMPARE(url.scheme(), QString("mailto"));
    const QString encoded = url.toString(QUrl::FullyEncoded);
    // With no recipient, the path is a single encoded space, so the URL still starts
    // "mailto:%20?subject=".
    QVERIFY2(
        encoded.startsWith("mailto:" + (recipient.isEmpty() ? "%20" : recipient) + "?subject="),
        qPrintable(encoded));
    const QUrlQuery query(url);
    // Exactly two items, subject and body. A stray & or ? from the title or body would add items
    // or cut values short.
    QCOMPARE(query.queryItems().size(), 2);
    // The subject is the title with a fixed program prefix, and the title is wrapped in brackets.
    QCOMPARE(query.queryItemValue("subject", QUrl::FullyDecoded), "VantelNotes [" + title + "]");
    QCOMPARE(query.queryItemValue("body", QUrl::FullyDecoded), body);
}

void TestNoteOutput::mailFromTheWindow()
{
    // The title "Salt & pepper?" holds both & and ?, so this checks that encoding also works on
    // the window's own path.
    QVERIFY(seedDatabase(f.dir->path(), {{"Salt & pepper?\nfor the soup"}}));
    f.settings.email = "cook@example.org";
    UrlCatcher catcher;
    // Sends mailto: URLs to the catcher, so Ctrl+E starts no real mail program.
    QDesktopServices::setUrlHandler("mailto", &catcher, "open");
    f.open();
    f.key(Qt::Key_E, Qt::ControlModifier);
    // Removed right after the key press, so the handler does not outlive the local catcher.
    QDesktopServices::unsetUrlHandler("mailto");
    QCOMPARE(catcher.urls.size(), 1);
    const QUrlQuery query(catcher.urls.first());
    // The recipient comes from the email setting and becomes the URL path.
    QCOMPARE(catcher.urls.first().path(), QString("cook@example.org"));
    QCOMPARE(query.queryItemValue("subject", QUrl::FullyDecoded),
             QString("VantelNotes [Salt & pepper?]"));
    QCOMPARE(query.queryItemValue("body", QUrl::FullyDecoded),
             QString("Salt & pepper?\nfor the soup"));
}

namespace {

// At namespace scope because a Qt message handler is a plain function pointer and cannot capture
// local state.
QStringList loggedMessages;

void logMessage(QtMsgType, const QMessageLogContext &, const QString &message)
{
    loggedMessages << message;
}

} // namespace

// With no mailto handler, the window must show exactly one warning. Neither that warning nor any
// logged message may contain the note's text.
void TestNoteOutput::mailWithoutMailProgram()
{
    // No handler for mailto: and none that the headless platform can start.
    QVERIFY(seedDatabase(f.dir->path(), {{"Private plans\nthe secret ingredient"}}));
    f.open();
    loggedMessages.clear();
    // Installed only around the key press, and the previous handler is put back straight after, so
    // other output still reaches the test log.
    const QtMessageHandler before = qInstallMessageHandler(logMessage);
    f.key(Qt::Key_E, Qt::ControlModifier);
    qInstallMessageHandler(before);
    const QStringList warnings = script.shownOf("warning");
    QCOMPARE(warnings.size(), 1);
    QVERIFY2(warnings.first().contains("No e-mail program"), qPrintable(warnings.first()));
    QVERIFY2(!warnings.first().contains("ingredient"), qPrintable(warnings.first()));
    for (const QString &message : std::as_const(loggedMessages)) {
        QVERIFY2(!message.contains("ingredient") && !message.contains("Private"),
                 qPrintable(message));
    }
}

void TestNoteOutput::markdownFile_data()
{
    QTest::addColumn<bool>("noExtra");
    // false asks for a full XHTML page. true asks for the rendered fragment alone.
    QTest::newRow("page") << false;
    QTest::newRow("fragment only") << true;
}

void TestNoteOutput::markdownFile()
{
    QFETCH(bool, noExtra);
    const QString html = f.path(MarkdownPage::FileName);
    MarkdownDialog dialog(html);
    QVERIFY(dialog.render(QString::fromUtf8("# Heading\n\nSome *text* — café"), noExtra));
    const QByteArray bytes = fileBytes(html);
    if (noExtra) {
        QVERIFY2(bytes.startsWith("<h1"), bytes.constData());
        QVERIFY(!bytes.contains("<body>"));
    } else {
        QVERIFY(bytes.startsWith("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                                 "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.1//EN\" "
                                 "\"http://www.w3.org/TR/xhtml11/DTD/xhtml11.dtd\">\n"
                                 "<html xmlns=\"http://www.w3.org/1999/xhtml\">\n<head>\n"));
        QVERIFY(bytes.contains(
            "    <link href=\"vantelnotes.css\" rel=\"stylesheet\" type=\"text/css\">\n"));
        QVERIFY(bytes.contains("</head>\n<body>\n<h1"));
        QVERIFY(bytes.endsWith("</body>\n</html>\n"));
    }
    QVERIFY(bytes.contains("<em>text</em>"));
    // All group and other read and write bits must be clear, so the written page is readable only
    // by its owner.
    QCOMPARE(QFile::permissions(html) &
                 (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
             QFileDevice::Permissions());
    // Shown as a page, in UTF-8, without the markup.
    const QString shown = dialog.browser()->toPlainText();
    // Non-ASCII text must show correctly, which requires the page to be read as UTF-8. The prolog
    // and doctype must not appear as text.
    QVERIFY2(shown.contains(QString::fromUtf8("Some text — café")), qPrintable(shown));
    QVERIFY(!shown.contains("<?xml"));
    QVERIFY(!shown.contains("DOCTYPE"));
}

void TestNoteOutput::markdownFlags_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<quint32>("flags");
    // An empty value, like a value that is not a number, gives 0.
    QTest::newRow("unset") << QByteArray() << quint32(0);
    QTest::newRow("decimal") << QByteArray("4") << quint32(4);
    QTest::newRow("hex") << QByteArray("0x4") << quint32(4);
    QTest::newRow("hex upper, blanks") << QByteArray(" 0X4 ") << quint32(4);
    // A leading zero means octal, so "010" is 8, not 10.
    QTest::newRow("octal") << QByteArray("010") << quint32(8);
    QTest::newRow("large hex") << QByteArray("0x02000000") << quint32(0x02000000);
    QTest::newRow("not a number") << QByteArray("fast") << quint32(0);
}

void TestNoteOutput::markdownFlags()
{
    QFETCH(QByteArray, value);
    QFETCH(quint32, flags);
    QCOMPARE(MarkdownPage::flagsFromText(value), flags);
    // Left unset for the "unset" row. init has already cleared the variable, so the environment
    // read also sees nothing.
    if (!value.isEmpty())
        qputenv("MARKDOWN_FLAGS", value);
    QCOMPARE(MarkdownPage::flagsFromEnvironment(), flags);

    // The flags reach Discount: 4 turns "smart" quotes off.
    const QString html = f.path(MarkdownPage::FileName);
    MarkdownDialog dialog(html);
    QVERIFY(dialog.render("He said \"hi\" -- twice", true));
    // The "&ldquo;" entity appears only when quotes are made smart. So it must appear exactly when
    // bit 4 is clear.
    const bool smart = fileBytes(html).contains("&ldquo;");
    QCOMPARE(smart, !(flags & 4));
}

// A render that fails must hide the preview and clear its old page, not leave the previous note's
// content on screen.
void TestNoteOutput::failedRenderShowsNothingOld()
{
    QVERIFY(seedDatabase(f.dir->path(), {{"Alpha\n\nfirst *note*"}, {"Beta\n\nsecond"}}));
    SimpleNote *window = f.open();
    window->buttonMarkdownClicked();
    MarkdownDialog *preview = window->markdownPreview();
    QVERIFY(preview);
    QVERIFY(preview->isVisible());
    QVERIFY(preview->browser()->toPlainText().contains("first note"));

    // The page cannot be written any more: a folder took its place.
    const QString html = f.path(MarkdownPage::FileName);
    QCOMPARE(preview->htmlPath(), html);
    // Putting a folder where the HTML file was makes the next write fail.
    QVERIFY(QFile::remove(html));
    QVERIFY(QDir(f.dir->path()).mkdir(MarkdownPage::FileName));
    // Changing the current note re-renders an open preview. That render is the one that fails
    // here.
    window->noteCollection()->setCurrentNote(window->noteCollection()->findByTitle("Beta", true));
    const QStringList warnings = script.shownOf("warning");
    QCOMPARE(warnings.size(), 1);
    // The shown entry holds the dialog title, a "|", then the message.
    QVERIFY(warnings.first().startsWith(
        "VantelNotes|\"Markdown\" processing failed.\nPlease verify your input data."));
    QVERIFY(!preview->isVisible());
    QVERIFY(!preview->browser()->toPlainText().contains("first"));

    // Fixed: the next render works again and shows the right note.
    QVERIFY(QDir(f.dir->path()).rmdir(MarkdownPage::FileName));
    window->buttonMarkdownClicked();
    QVERIFY(preview->isVisible());
    QVERIFY(preview->browser()->toPlainText().contains("second"));
}

void TestNoteOutput::previewFollowsTheSelection()
{
    QVERIFY(seedDatabase(f.dir->path(), {{"Alpha\n\nfirst"}, {"Beta\n\n**second**"}}));
    // The setting is read when the shortcut is pressed. While it is off, Ctrl+M creates no preview
    // at all.
    f.settings.enablemarkdown = false;
    SimpleNote *window = f.open();
    f.key(Qt::Key_M, Qt::ControlModifier);
    QVERIFY(!window->markdownPreview());

    f.settings.enablemarkdown = true;
    f.key(Qt::Key_M, Qt::ControlModifier);
    MarkdownDialog *preview = window->markdownPreview();
    QVERIFY(preview && preview->isVisible());
    QCOMPARE(preview->windowTitle(), QString("VantelNotes - Markdown"));
    QVERIFY(preview->browser()->toPlainText().contains("first"));
    // The page is written into the fixture's data folder.
    QCOMPARE(QFileInfo(preview->htmlPath()).absolutePath(),
             QFileInfo(f.dir->path()).absoluteFilePath());

    NoteCollection *c = window->noteCollection();
    c->setCurrentNote(c->findByTitle("Beta", true));
    QVERIFY(preview->browser()->toPlainText().contains("second"));
    QVERIFY(!preview->browser()->toPlainText().contains("first"));
    QVERIFY(fileBytes(preview->htmlPath()).contains("<strong>second</strong>"));

    // Closed, it no longer follows.
    preview->hide();
    c->setCurrentNote(c->findByTitle("Alpha", true));
    QVERIFY(fileBytes(preview->htmlPath()).contains("second"));
}

void TestNoteOutput::previewFollowsTyping()
{
    // Long enough to scroll; the reader stays at the same place while the
    // page follows what is typed at the end.
    QStringList paragraphs;
    for (int i = 1; i <= 120; ++i)
        paragraphs << QStringLiteral("Paragraph %1 of the note").arg(i);
    QVERIFY(seedDatabase(f.dir->path(), {{"Alpha\n\n" + paragraphs.join("\n\n")}}));
    SimpleNote *window = f.open();
    window->buttonMarkdownClicked();
    MarkdownDialog *preview = window->markdownPreview();
    QVERIFY(preview && preview->isVisible());
    QScrollBar *bar = preview->browser()->verticalScrollBar();
    // The layout settles asynchronously, so this waits until there is something to scroll.
    QTRY_VERIFY(bar->maximum() > 0);
    bar->setValue(bar->maximum() / 2);
    const int place = bar->value();
    QVERIFY(place > 0);

    SimpleTextEdit *editor = window->noteEditor();
    editor->setFocus();
    editor->moveCursor(QTextCursor::End);
    QTest::keyClicks(editor, " and **more**");
    // 13 is the length of the typed text " and **more**".
    QCOMPARE(window->currentNote()->content.right(13), QString(" and **more**"));
    // The preview update after typing may be deferred, so this polls for up to 10 seconds.
    QTRY_VERIFY_WITH_TIMEOUT(fileBytes(preview->htmlPath()).contains("<strong>more</strong>"),
                             10000);
    QVERIFY(preview->browser()->toPlainText().contains("Paragraph 120 of the note and more"));
    // Re-rendering must not move the reader away from the place set above.
    QCOMPARE(bar->value(), place);
    QVERIFY(preview->isVisible());
}

void TestNoteOutput::previewLinks()
{
    const QString other = f.path("other.html");
    QFile page(other);
    QVERIFY(page.open(QIODevice::WriteOnly));
    page.write("<html><body><p>The other page</p></body></html>");
    page.close();

    MarkdownDialog dialog(f.path(MarkdownPage::FileName));
    QVERIFY(dialog.render("[web](https://example.org/x) [local](other.html) "
                          "[script](javascript:alert(1))",
                          false));
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler("https", &catcher, "open");
    QDesktopServices::setUrlHandler("javascript", &catcher, "open");
    MarkdownBrowser *browser = dialog.browser();
    emit browser->anchorClicked(QUrl("https://example.org/x"));
    emit browser->anchorClicked(QUrl("javascript:alert(1)"));
    QDesktopServices::unsetUrlHandler("https");
    QDesktopServices::unsetUrlHandler("javascript");
    // Only the https link is handed to the desktop. The javascript: link reaches no handler at
    // all.
    QCOMPARE(catcher.urls, QList<QUrl> {QUrl("https://example.org/x")});
    QVERIFY(browser->toPlainText().contains("web"));

    // Local pages open in the preview; Back returns.
    emit browser->anchorClicked(QUrl("other.html"));
    // The relative link is resolved against the page's folder and opened inside the preview.
    QCOMPARE(browser->source(), QUrl::fromLocalFile(other));
    QVERIFY(browser->toPlainText().contains("The other page"));
    // backward returns to the rendered note page.
    browser->backward();
    QVERIFY(browser->toPlainText().contains("web"));
}

void TestNoteOutput::previewHidesWithTheWindow()
{
    QVERIFY(seedDatabase(f.dir->path(), {{"Alpha"}}));
    SimpleNote *window = f.open();
    window->buttonMarkdownClicked();
    MarkdownDialog *preview = window->markdownPreview();
    QVERIFY(preview->isVisible());
    // The preview hides and reappears with the main window.
    window->hide();
    QVERIFY(!preview->isVisible());
    window->show();
    QVERIFY(preview->isVisible());
    // A preview the user closed stays closed when the window is shown again.
    preview->hide();
    window->hide();
    window->show();
    QVERIFY(!preview->isVisible());
}

void TestNoteOutput::saveThePage()
{
    MarkdownDialog dialog(f.path(MarkdownPage::FileName));
    QVERIFY(dialog.render("# Saved", false));
    const QString target = f.path("saved.html");
    const QString taken = f.path("taken.html");
    QVERIFY(QDir(f.dir->path()).mkdir("taken.html"));
    const QString nowhere = f.path("no folder/x.html");
    // Four answers for four saves: a new file, a name taken by a folder, a path in a folder that
    // does not exist, and an empty answer that cancels.
    script.save << target << taken << nowhere << QString();
    for (int i = 0; i < 4; ++i)
        dialog.saveMarkdown();
    // A successful save copies the rendered page byte for byte.
    QCOMPARE(fileBytes(target), fileBytes(dialog.htmlPath()));
    const QString title = "VantelNotes - Markdown Save|";
    // Exactly one success message and two warnings are expected, so the cancelled save shows
    // nothing. Paths appear in native form.
    QCOMPARE(script.shownOf("info"),
             QStringList {title + "Save html file [" + QDir::toNativeSeparators(target) +
                          "] successful"});
    QCOMPARE(
        script.shownOf("warning"),
        QStringList({title + "File [" + QDir::toNativeSeparators(taken) +
                         "] exists and cannot be overwritten.",
                     title + "Save html file [" + QDir::toNativeSeparators(nowhere) + "] failed"}));
}

VN_TEST_MAIN(TestNoteOutput)
#include "tst_noteoutput.moc"
