/*
 * Renders a note's Markdown to HTML with Discount and writes it as the preview file. writePage
 * calls toHtml, wraps the fragment in pageHead and pageTail unless noExtra is set, and hands the
 * page to writeFileAtomically. Flags come from flagsFromText, which flagsFromEnvironment feeds
 * from the environment.
 */
#include "markdownpage.h"

#include "atomicfile.h"

#include <QFile>

extern "C" {
#include <mkdio.h>
}

namespace MarkdownPage {

quint32 flagsFromText(const QByteArray &text)
{
    bool ok = false;
    // Base 0 reads "0x10" as 16 and "010" as 8; text that does not parse gives 0, so no flags are
    // set.
    const qulonglong value = text.trimmed().toULongLong(&ok, 0);
    return ok ? quint32(value) : 0;
}

quint32 flagsFromEnvironment()
{
    return flagsFromText(qgetenv("MARKDOWN_FLAGS"));
}

QByteArray pageHead()
{
    return QByteArrayLiteral(
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
        "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.1//EN\" "
        "\"http://www.w3.org/TR/xhtml11/DTD/xhtml11.dtd\">\n"
        "<html xmlns=\"http://www.w3.org/1999/xhtml\">\n"
        "<head>\n"
        "    <meta http-equiv=\"content-type\" content=\"text/html; charset=utf-8\" />\n"
        "    <title>Markdown preview</title>\n"
        "    <link href=\"vantelnotes.css\" rel=\"stylesheet\" type=\"text/css\">\n"
        "</head>\n"
        "<body>\n");
}

QByteArray pageTail()
{
    return QByteArrayLiteral("</body>\n</html>\n");
}

bool toHtml(const QString &text, quint32 flags, QByteArray *html, QString *errorText)
{
    const QByteArray utf8 = text.toUtf8(); // zero-terminated
    MMIOT *doc = mkd_string(utf8.constData(), utf8.size(), flags);
    if (!doc) {
        if (errorText)
            *errorText = QStringLiteral("Markdown could not read the text.");
        return false;
    }
    bool ok = mkd_compile(doc, flags) != 0;
    if (ok) {
        char *out = nullptr;
        // The bytes are copied out here, before mkd_cleanup releases doc.
        const int size = mkd_document(doc, &out);
        ok = size >= 0;
        if (ok) {
            *html = QByteArray(out, size);
            html->append('\n');
        }
    }
    // This runs on every path once doc exists, so a failed compile or render still releases it.
    mkd_cleanup(doc);
    if (!ok && errorText)
        *errorText = QStringLiteral("Markdown could not convert the text.");
    return ok;
}

bool writePage(const QString &path, const QString &text, bool noExtra, quint32 flags,
               QString *errorText)
{
    QByteArray body;
    // This holds the reason from whichever step failed, toHtml or the write, so errorText gets
    // that one.
    QString error;
    bool ok = toHtml(text, flags, &body, &error);
    if (ok) {
        const QByteArray page = noExtra ? body : pageHead() + body + pageTail();
        ok = writeFileAtomically(path, page, &error);
    }
    if (!ok) {
        QFile::remove(path);
        if (errorText)
            *errorText = error;
    }
    return ok;
}

} // namespace MarkdownPage
