#include "config.h"

#include "atomicfile.h"
#include "datadirectory.h"
#include "settings.h"

#include <QDomDocument>
#include <QFile>
#include <QHash>
#include <functional>

namespace {

const char PasswordOnMarker[] = "abc[";
const char PasswordOffMarker[] = "xyz[";

QByteArray toBase64(const QString &value)
{
    return value.toUtf8().toBase64();
}

QString fromBase64(const QString &text)
{
    return QString::fromUtf8(QByteArray::fromBase64(text.toLatin1()));
}

QByteArray boolText(bool value)
{
    return value ? QByteArrayLiteral("true") : QByteArrayLiteral("false");
}

QByteArray xmlEscaped(const QByteArray &bytes)
{
    QByteArray out;
    out.reserve(bytes.size());
    for (const char c : bytes) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

class ConfigWriter
{
public:
    void line(const char *key, const QByteArray &value)
    {
        out += '\t';
        out += '<';
        out += key;
        out += '>';
        out += value;
        out += "</";
        out += key;
        out += ">\n";
    }
    void text(const char *key, const QString &value) { line(key, toBase64(value)); }
    void textIfSet(const char *key, const QString &value)
    {
        if (!value.isEmpty())
            text(key, value);
    }
    void number(const char *key, int value) { line(key, QByteArray::number(value)); }
    void flag(const char *key, bool value) { line(key, boolText(value)); }

    QByteArray out;
};

// How each stored key reads into the record.
struct KeyReaders
{
    QHash<QString, std::function<void(Settings *, const QString &)>> map;

    void text(const char *key, QString Settings::*field)
    {
        map.insert(QLatin1String(key),
                   [field](Settings *s, const QString &v) { s->*field = fromBase64(v); });
    }
    void legacy(const char *key, QString Settings::*field)
    {
        map.insert(QLatin1String(key), [field](Settings *s, const QString &v) {
            QByteArray bytes = QByteArray::fromBase64(v.toLatin1());
            const int zero = bytes.indexOf('\0');
            if (zero >= 0)
                bytes.truncate(zero);
            s->*field = legacyUnscramble(QString::fromUtf8(bytes));
        });
    }
    void number(const char *key, int Settings::*field)
    {
        map.insert(QLatin1String(key),
                   [field](Settings *s, const QString &v) { s->*field = v.trimmed().toInt(); });
    }
    void flag(const char *key, bool Settings::*field)
    {
        map.insert(QLatin1String(key), [field](Settings *s, const QString &v) {
            s->*field = v == QLatin1String("true");
        });
    }
};

const KeyReaders &keyReaders()
{
    static const KeyReaders readers = [] {
        KeyReaders r;
        r.text("userdata1", &Settings::email);
        r.text("userdata2", &Settings::password);
        r.text("userdata3", &Settings::listFontFamily);
        r.text("userdata4", &Settings::noteFontFamily);
        r.text("userdata5", &Settings::listFontStyle);
        r.text("userdata6", &Settings::noteFontStyle);
        r.text("userdata7", &Settings::proxyUser);
        r.text("userdata8", &Settings::proxyPassword);
        r.text("userdata9", &Settings::textFolder);
        r.text("userdata10", &Settings::printFontFamily);
        r.text("userdata11", &Settings::printFontStyle);
        r.text("userdata12", &Settings::latestVersion);
        r.legacy("ud1", &Settings::email);
        r.legacy("ud2", &Settings::password);
        r.legacy("ud3", &Settings::listFontFamily);
        r.legacy("ud4", &Settings::noteFontFamily);
        r.legacy("ud5", &Settings::listFontStyle);
        r.legacy("ud6", &Settings::noteFontStyle);
        r.map.insert(QStringLiteral("userdata21"), [](Settings *s, const QString &v) {
            const QString value = fromBase64(v);
            if (value.length() >= 5) {
                s->userPasswordOn = value.startsWith(QLatin1String("abc"));
                s->userPassword = value.mid(4, value.length() - 5);
            } else {
                s->userPasswordOn = false;
            }
        });
        r.map.insert(QStringLiteral("proxyserver"),
                     [](Settings *s, const QString &v) { s->proxyserver = v.trimmed(); });
        r.number("listfontsize", &Settings::listfontsize);
        r.number("notefontsize", &Settings::notefontsize);
        r.number("printfontsize", &Settings::printfontsize);
        r.flag("enablesync", &Settings::enablesync);
        r.number("autosyncfreq", &Settings::autosyncfreq);
        r.flag("enableproxy", &Settings::enableproxy);
        r.number("proxyport", &Settings::proxyport);
        r.flag("searchmode", &Settings::searchmode);
        r.number("sorttype", &Settings::sorttype);
        r.number("displaymode", &Settings::displaymode);
        r.flag("startminimized", &Settings::startminimized);
        r.flag("systray", &Settings::systray);
        r.flag("esctominimize", &Settings::esctominimize);
        r.flag("alwaysontop", &Settings::alwaysontop);
        r.flag("enablemarkdown", &Settings::enablemarkdown);
        r.flag("noextramarkdown", &Settings::noextramarkdown);
        r.flag("optoutdelete", &Settings::optoutdelete);
        r.flag("showmodifydate", &Settings::showmodifydate);
        r.flag("autoindent", &Settings::autoindent);
        r.flag("tagsupport", &Settings::tagsupport);
        r.flag("righttoleft", &Settings::righttoleft);
        r.flag("internallink", &Settings::internallink);
        r.flag("textformat", &Settings::textformat);
        r.flag("lighttrayicon", &Settings::lighttrayicon);
        r.flag("hideicons", &Settings::hideicons);
        r.flag("hashotkey", &Settings::hashotkey);
        r.flag("hotkeyctrl", &Settings::hotkeyctrl);
        r.flag("hotkeyshift", &Settings::hotkeyshift);
        r.flag("hotkeyalt", &Settings::hotkeyalt);
        r.flag("hotkeywin", &Settings::hotkeywin);
        r.number("hotkeykey", &Settings::hotkeykey);
        r.flag("hashotnewkey", &Settings::hashotnewkey);
        r.flag("hotnewkeyctrl", &Settings::hotnewkeyctrl);
        r.flag("hotnewkeyshift", &Settings::hotnewkeyshift);
        r.flag("hotnewkeyalt", &Settings::hotnewkeyalt);
        r.flag("hotnewkeywin", &Settings::hotnewkeywin);
        r.number("hotnewkeykey", &Settings::hotnewkeykey);
        r.flag("hashotsearchkey", &Settings::hashotsearchkey);
        r.flag("hotsearchkeyctrl", &Settings::hotsearchkeyctrl);
        r.flag("hotsearchkeyshift", &Settings::hotsearchkeyshift);
        r.flag("hotsearchkeyalt", &Settings::hotsearchkeyalt);
        r.flag("hotsearchkeywin", &Settings::hotsearchkeywin);
        r.number("hotsearchkeykey", &Settings::hotsearchkeykey);
        r.number("hx", &Settings::hx);
        r.number("hy", &Settings::hy);
        r.number("hwidth", &Settings::hwidth);
        r.number("hheight", &Settings::hheight);
        r.number("hsplit", &Settings::hsplit);
        r.number("vx", &Settings::vx);
        r.number("vy", &Settings::vy);
        r.number("vwidth", &Settings::vwidth);
        r.number("vheight", &Settings::vheight);
        r.number("vsplit", &Settings::vsplit);
        r.text("currentnote", &Settings::currentnote);
        r.flag("filedatabase", &Settings::filedatabase);
        r.number("fileencode", &Settings::fileencode);
        r.flag("fileincludetitle", &Settings::fileincludetitle);
        return r;
    }();
    return readers;
}

QString configPath(Settings *settings)
{
    return dataDirectory(settings) + QLatin1Char('/') + ConfigFileName;
}

} // namespace

QByteArray configText(const Settings &s)
{
    ConfigWriter w;
    w.out = "<?xml version=\"1.0\" standalone=\"yes\"?>\n<config>\n";
    w.textIfSet("userdata1", s.email);
    w.textIfSet("userdata2", s.password);
    w.textIfSet("userdata3", s.listFontFamily);
    w.textIfSet("userdata4", s.noteFontFamily);
    w.textIfSet("userdata5", s.listFontStyle);
    w.textIfSet("userdata6", s.noteFontStyle);
    w.textIfSet("userdata7", s.proxyUser);
    w.textIfSet("userdata8", s.proxyPassword);
    w.textIfSet("userdata9", s.textFolder);
    w.textIfSet("userdata10", s.printFontFamily);
    w.textIfSet("userdata11", s.printFontStyle);
    w.textIfSet("userdata12", s.latestVersion);
    // The password text is kept while the password is switched off.
    w.text("userdata21",
           QLatin1String(s.userPasswordOn ? PasswordOnMarker : PasswordOffMarker) + s.userPassword +
               QLatin1Char(']'));
    w.number("listfontsize", s.listfontsize);
    w.number("notefontsize", s.notefontsize);
    w.number("printfontsize", s.printfontsize);
    w.flag("enablesync", s.enablesync);
    w.number("autosyncfreq", s.autosyncfreq);
    w.flag("enableproxy", s.enableproxy);
    // Stored as plain text; escaped so that a host name with '&' or '<'
    // cannot make the whole file unreadable.
    if (!s.proxyserver.isEmpty())
        w.line("proxyserver", xmlEscaped(s.proxyserver.toUtf8()));
    if (s.proxyport != -1)
        w.number("proxyport", s.proxyport);
    w.flag("searchmode", s.searchmode);
    w.number("sorttype", s.sorttype);
    w.number("displaymode", s.displaymode);
    w.flag("startminimized", s.startminimized);
    w.flag("systray", s.systray);
    w.flag("esctominimize", s.esctominimize);
    w.flag("alwaysontop", s.alwaysontop);
    w.flag("enablemarkdown", s.enablemarkdown);
    w.flag("noextramarkdown", s.noextramarkdown);
    w.flag("optoutdelete", s.optoutdelete);
    w.flag("showmodifydate", s.showmodifydate);
    w.flag("autoindent", s.autoindent);
    w.flag("tagsupport", s.tagsupport);
    w.flag("righttoleft", s.righttoleft);
    w.flag("internallink", s.internallink);
    w.flag("textformat", s.textformat);
    w.flag("lighttrayicon", s.lighttrayicon);
    w.flag("hideicons", s.hideicons);
    w.flag("hashotkey", s.hashotkey);
    w.flag("hotkeyctrl", s.hotkeyctrl);
    w.flag("hotkeyshift", s.hotkeyshift);
    w.flag("hotkeyalt", s.hotkeyalt);
    w.flag("hotkeywin", s.hotkeywin);
    w.number("hotkeykey", s.hotkeykey);
    w.flag("hashotnewkey", s.hashotnewkey);
    w.flag("hotnewkeyctrl", s.hotnewkeyctrl);
    w.flag("hotnewkeyshift", s.hotnewkeyshift);
    w.flag("hotnewkeyalt", s.hotnewkeyalt);
    w.flag("hotnewkeywin", s.hotnewkeywin);
    w.number("hotnewkeykey", s.hotnewkeykey);
    w.flag("hashotsearchkey", s.hashotsearchkey);
    w.flag("hotsearchkeyctrl", s.hotsearchkeyctrl);
    w.flag("hotsearchkeyshift", s.hotsearchkeyshift);
    w.flag("hotsearchkeyalt", s.hotsearchkeyalt);
    w.flag("hotsearchkeywin", s.hotsearchkeywin);
    w.number("hotsearchkeykey", s.hotsearchkeykey);
    w.number("hx", s.hx);
    w.number("hy", s.hy);
    w.number("hwidth", s.hwidth);
    w.number("hheight", s.hheight);
    w.number("hsplit", s.hsplit);
    w.number("vx", s.vx);
    w.number("vy", s.vy);
    w.number("vwidth", s.vwidth);
    w.number("vheight", s.vheight);
    w.number("vsplit", s.vsplit);
    w.textIfSet("currentnote", s.currentnote);
    w.flag("filedatabase", s.filedatabase);
    w.number("fileencode", s.fileencode);
    w.flag("fileincludetitle", s.fileincludetitle);
    w.out += "</config>\n";
    return w.out;
}

bool parseConfig(const QByteArray &bytes, Settings *settings)
{
    QDomDocument doc;
    if (!doc.setContent(bytes))
        return false;
    const KeyReaders &readers = keyReaders();
    for (QDomElement e = doc.documentElement().firstChildElement(); !e.isNull();
         e = e.nextSiblingElement()) {
        const auto reader = readers.map.constFind(e.tagName().trimmed());
        if (reader != readers.map.constEnd())
            (*reader)(settings, e.text());
    }
    settings->configLoaded = true;
    return true;
}

bool readConfig(Settings *settings)
{
    QFile file(configPath(settings));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // Parse into a copy, so a broken file leaves every default in force.
    Settings parsed = *settings;
    if (!parseConfig(file.readAll(), &parsed))
        return false;
    *settings = parsed;
    return true;
}

bool writeConfig(Settings *settings)
{
    return writeFileAtomically(configPath(settings), configText(*settings));
}

QString legacyUnscramble(const QString &text)
{
    const QByteArray input = text.toUtf8().left(1023);
    if (input.isEmpty() || !input.contains(':'))
        return QString();

    const auto digit = [](char c) -> quint64 {
        if (c >= '0' && c <= '9')
            return quint64(c - '0');
        if (c >= 'A' && c <= 'Z')
            return quint64(c - 'A' + 10);
        if (c >= 'a' && c <= 'z')
            return quint64(c - 'a' + 36);
        return 0;
    };
    const quint64 bits63 = (quint64(1) << 63) - 1;
    const unsigned rotation = unsigned((digit(input.at(0)) + 1) % 63);

    QByteArray output;
    const QList<QByteArray> numbers = input.mid(1).split(':');
    for (const QByteArray &number : numbers) {
        quint64 value = 0;
        quint64 weight = 1;
        for (const char c : number) {
            value += digit(c) * weight;
            weight *= 62;
        }
        value &= bits63;
        if (rotation != 0)
            value = ((value >> rotation) | (value << (63 - rotation))) & bits63;
        if (value == 0)
            continue;
        QByteArray bytes;
        for (; value != 0; value >>= 7)
            bytes.prepend(char(((value & 0x7F) ^ LegacyScrambleMask) & 0x7F));
        output += bytes;
    }
    if (output.isEmpty())
        return QString();
    const int length = int(uchar(output.at(0))) - 64 - 1;
    if (length <= 0)
        return QString();
    return QString::fromUtf8(output.mid(1, length));
}
