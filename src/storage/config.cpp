#include "config.h"

#include "atomicfile.h"
#include "datadirectory.h"
#include "keepaside.h"
#include "settings.h"

#include <QBuffer>
#include <QFile>
#include <QHash>
#include <QVector>
#include <QXmlStreamReader>

#include <utility>

namespace {

const char PasswordOnMarker[] = "abc[";
const char PasswordOffMarker[] = "xyz[";

// How a key's value is stored.
enum class Form {
    Text, // Base64 of the UTF-8
    Number, // decimal
    Flag, // "true" or "false"
    Plain, // the text itself, escaped; trimmed when read
    LocalPassword, // a marker, the password and "]", as Text
    Legacy, // scrambled value of older files, read only (see legacyUnscramble)
};

enum class Write {
    Always,
    WhenSet, // a text only when not empty, a number only when not -1
};

// One key of the file and the field it stores. The table below is the whole
// format: the writer goes through it in order, the reader looks keys up in
// it, so a new setting is one line there.
struct ConfigKey
{
    const char *name;
    Form form;
    Write write;
    QString Settings::*text;
    int Settings::*number;
    bool Settings::*flag;
    // A password: left out of the file while the system keyring holds
    // exactly this value.
    QString Settings::*keyring = nullptr;
};

constexpr ConfigKey text(const char *name, QString Settings::*field, Write write = Write::WhenSet)
{
    return {name, Form::Text, write, field, nullptr, nullptr};
}
constexpr ConfigKey secret(const char *name, QString Settings::*field,
                           QString Settings::*keyringCopy)
{
    return {name, Form::Text, Write::WhenSet, field, nullptr, nullptr, keyringCopy};
}
constexpr ConfigKey plain(const char *name, QString Settings::*field)
{
    return {name, Form::Plain, Write::WhenSet, field, nullptr, nullptr};
}
constexpr ConfigKey legacy(const char *name, QString Settings::*field)
{
    return {name, Form::Legacy, Write::WhenSet, field, nullptr, nullptr};
}
constexpr ConfigKey number(const char *name, int Settings::*field, Write write = Write::Always)
{
    return {name, Form::Number, write, nullptr, field, nullptr};
}
constexpr ConfigKey flag(const char *name, bool Settings::*field)
{
    return {name, Form::Flag, Write::Always, nullptr, nullptr, field};
}

const ConfigKey Keys[] = {
    text("userdata1", &Settings::email),
    secret("userdata2", &Settings::password, &Settings::keyringPassword),
    text("userdata3", &Settings::listFontFamily),
    text("userdata4", &Settings::noteFontFamily),
    text("userdata5", &Settings::listFontStyle),
    text("userdata6", &Settings::noteFontStyle),
    text("userdata7", &Settings::proxyUser),
    secret("userdata8", &Settings::proxyPassword, &Settings::keyringProxyPassword),
    text("userdata9", &Settings::textFolder),
    text("userdata10", &Settings::printFontFamily),
    text("userdata11", &Settings::printFontStyle),
    text("userdata12", &Settings::latestVersion),
    // Written only while a value could not be converted (keptLegacyKeys).
    legacy("ud1", &Settings::email),
    legacy("ud2", &Settings::password),
    legacy("ud3", &Settings::listFontFamily),
    legacy("ud4", &Settings::noteFontFamily),
    legacy("ud5", &Settings::listFontStyle),
    legacy("ud6", &Settings::noteFontStyle),
    {"userdata21", Form::LocalPassword, Write::Always, nullptr, nullptr, nullptr},
    number("listfontsize", &Settings::listfontsize),
    number("notefontsize", &Settings::notefontsize),
    number("printfontsize", &Settings::printfontsize),
    flag("enablesync", &Settings::enablesync),
    number("autosyncfreq", &Settings::autosyncfreq),
    flag("enableproxy", &Settings::enableproxy),
    plain("proxyserver", &Settings::proxyserver),
    number("proxyport", &Settings::proxyport, Write::WhenSet),
    flag("searchmode", &Settings::searchmode),
    number("sorttype", &Settings::sorttype),
    number("displaymode", &Settings::displaymode),
    flag("startminimized", &Settings::startminimized),
    flag("systray", &Settings::systray),
    flag("esctominimize", &Settings::esctominimize),
    flag("alwaysontop", &Settings::alwaysontop),
    flag("enablemarkdown", &Settings::enablemarkdown),
    flag("noextramarkdown", &Settings::noextramarkdown),
    flag("optoutdelete", &Settings::optoutdelete),
    flag("showmodifydate", &Settings::showmodifydate),
    flag("autoindent", &Settings::autoindent),
    flag("tagsupport", &Settings::tagsupport),
    flag("righttoleft", &Settings::righttoleft),
    flag("internallink", &Settings::internallink),
    flag("textformat", &Settings::textformat),
    flag("lighttrayicon", &Settings::lighttrayicon),
    flag("hideicons", &Settings::hideicons),
    number("theme", &Settings::theme),
    flag("hashotkey", &Settings::hashotkey),
    flag("hotkeyctrl", &Settings::hotkeyctrl),
    flag("hotkeyshift", &Settings::hotkeyshift),
    flag("hotkeyalt", &Settings::hotkeyalt),
    flag("hotkeywin", &Settings::hotkeywin),
    number("hotkeykey", &Settings::hotkeykey),
    flag("hashotnewkey", &Settings::hashotnewkey),
    flag("hotnewkeyctrl", &Settings::hotnewkeyctrl),
    flag("hotnewkeyshift", &Settings::hotnewkeyshift),
    flag("hotnewkeyalt", &Settings::hotnewkeyalt),
    flag("hotnewkeywin", &Settings::hotnewkeywin),
    number("hotnewkeykey", &Settings::hotnewkeykey),
    flag("hashotsearchkey", &Settings::hashotsearchkey),
    flag("hotsearchkeyctrl", &Settings::hotsearchkeyctrl),
    flag("hotsearchkeyshift", &Settings::hotsearchkeyshift),
    flag("hotsearchkeyalt", &Settings::hotsearchkeyalt),
    flag("hotsearchkeywin", &Settings::hotsearchkeywin),
    number("hotsearchkeykey", &Settings::hotsearchkeykey),
    number("hx", &Settings::hx),
    number("hy", &Settings::hy),
    number("hwidth", &Settings::hwidth),
    number("hheight", &Settings::hheight),
    number("hsplit", &Settings::hsplit),
    number("vx", &Settings::vx),
    number("vy", &Settings::vy),
    number("vwidth", &Settings::vwidth),
    number("vheight", &Settings::vheight),
    number("vsplit", &Settings::vsplit),
    flag("filedatabase", &Settings::filedatabase),
    number("fileencode", &Settings::fileencode),
    flag("fileincludetitle", &Settings::fileincludetitle),
    text("currentnote", &Settings::currentnote),
};

const QHash<QString, const ConfigKey *> &keysByName()
{
    static const QHash<QString, const ConfigKey *> byName = [] {
        QHash<QString, const ConfigKey *> names;
        for (const ConfigKey &key : Keys)
            names.insert(QLatin1String(key.name), &key);
        return names;
    }();
    return byName;
}

QString fromBase64(const QString &text)
{
    return QString::fromUtf8(QByteArray::fromBase64(text.toLatin1()));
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
        case '\r':
            out += "&#13;";
            break;
        default:
            // Characters XML cannot hold would make the whole file unreadable.
            if (uchar(c) >= 0x20 || c == '\t' || c == '\n')
                out += c;
        }
    }
    return out;
}

void appendLine(QByteArray &out, const char *key, const QByteArray &value)
{
    out += "\t<";
    out += key;
    out += '>';
    out += value;
    out += "</";
    out += key;
    out += ">\n";
}

void writeKey(QByteArray &out, const ConfigKey &key, const Settings &s)
{
    switch (key.form) {
    case Form::Text: {
        const QString &value = s.*key.text;
        if (key.keyring && s.*key.keyring == value)
            break;
        if (key.write == Write::Always || !value.isEmpty())
            appendLine(out, key.name, value.toUtf8().toBase64());
        break;
    }
    case Form::Plain: {
        const QString &value = s.*key.text;
        if (key.write == Write::Always || !value.isEmpty())
            appendLine(out, key.name, xmlEscaped(value.toUtf8()));
        break;
    }
    case Form::Number: {
        const int value = s.*key.number;
        if (key.write == Write::Always || value != -1)
            appendLine(out, key.name, QByteArray::number(value));
        break;
    }
    case Form::Flag:
        appendLine(out, key.name,
                   s.*key.flag ? QByteArrayLiteral("true") : QByteArrayLiteral("false"));
        break;
    case Form::LocalPassword: {
        // The password text is kept while the password is switched off.
        const QString value =
            QLatin1String(s.userPasswordOn ? PasswordOnMarker : PasswordOffMarker) +
            s.userPassword + QLatin1Char(']');
        appendLine(out, key.name, value.toUtf8().toBase64());
        break;
    }
    case Form::Legacy: {
        const auto kept = s.keptLegacyKeys.constFind(QLatin1String(key.name));
        if (kept != s.keptLegacyKeys.constEnd())
            appendLine(out, key.name, xmlEscaped(kept->toUtf8()));
        break;
    }
    }
}

void readKey(const ConfigKey &key, const QString &value, Settings *s)
{
    switch (key.form) {
    case Form::Text:
        s->*key.text = fromBase64(value);
        break;
    case Form::Plain:
        s->*key.text = value.trimmed();
        break;
    case Form::Number:
        s->*key.number = value.trimmed().toInt();
        break;
    case Form::Flag:
        s->*key.flag = value == QLatin1String("true");
        break;
    case Form::LocalPassword: {
        const QString text = fromBase64(value);
        if (text.length() >= 5) {
            s->userPasswordOn = text.startsWith(QLatin1String("abc"));
            s->userPassword = text.mid(4, text.length() - 5);
        } else {
            s->userPasswordOn = false;
        }
        break;
    }
    case Form::Legacy: {
        QByteArray bytes = QByteArray::fromBase64(value.toLatin1());
        const int zero = bytes.indexOf('\0');
        if (zero >= 0)
            bytes.truncate(zero);
        bool plausible = false;
        const QString text = legacyUnscramble(QString::fromUtf8(bytes), &plausible);
        const QString name = QLatin1String(key.name);
        if (plausible) {
            s->*key.text = text;
            s->keptLegacyKeys.remove(name);
        } else {
            // Perhaps the only copy of the account, in a form we cannot be
            // sure to read right: it goes back into the file as it came.
            s->keptLegacyKeys.insert(name, value);
        }
        break;
    }
    }
}

// The root's child elements as key and text, the text of nested elements
// included; false, with the reason, when the document is not well-formed.
// Streamed with a depth count, so no nesting can exhaust the stack.
bool readKeyValues(QXmlStreamReader &xml, QVector<std::pair<QString, QString>> *values,
                   QString *error)
{
    xml.setNamespaceProcessing(false);
    int depth = 0;
    QString key;
    QString value;
    while (!xml.atEnd()) {
        switch (xml.readNext()) {
        case QXmlStreamReader::StartElement:
            if (++depth == 2) {
                key = xml.qualifiedName().toString();
                value.clear();
            }
            break;
        case QXmlStreamReader::EndElement:
            if (depth-- == 2)
                values->append({key, value});
            break;
        case QXmlStreamReader::Characters:
        case QXmlStreamReader::EntityReference:
            if (depth >= 2)
                value += xml.text();
            break;
        default:
            break;
        }
    }
    if (xml.hasError()) {
        if (error) {
            *error = QStringLiteral("%1 (line %2, column %3)")
                         .arg(xml.errorString())
                         .arg(xml.lineNumber())
                         .arg(xml.columnNumber());
        }
        return false;
    }
    return true;
}

// One hot key's combination in the record.
struct HotKeyFields
{
    bool Settings::*ctrl;
    bool Settings::*shift;
    bool Settings::*alt;
    bool Settings::*win;
    int Settings::*key;
};

const HotKeyFields HotKeys[] = {
    {&Settings::hotkeyctrl, &Settings::hotkeyshift, &Settings::hotkeyalt, &Settings::hotkeywin,
     &Settings::hotkeykey},
    {&Settings::hotnewkeyctrl, &Settings::hotnewkeyshift, &Settings::hotnewkeyalt,
     &Settings::hotnewkeywin, &Settings::hotnewkeykey},
    {&Settings::hotsearchkeyctrl, &Settings::hotsearchkeyshift, &Settings::hotsearchkeyalt,
     &Settings::hotsearchkeywin, &Settings::hotsearchkeykey},
};

// Key 0 is no entry of the options dialog's key lists: a file holds it only
// for a hot key never chosen, written when all three stood at the same
// combination. Such a hot key takes the default combination of today, so
// that the three no longer clash; whether it is on stays as stored.
void defaultUnchosenHotKeys(Settings *s)
{
    const Settings defaults;
    for (const HotKeyFields &k : HotKeys) {
        if (s->*k.key != 0)
            continue;
        for (bool Settings::*modifier : {k.ctrl, k.shift, k.alt, k.win})
            s->*modifier = defaults.*modifier;
        s->*k.key = defaults.*k.key;
    }
}

bool parseConfigFrom(QXmlStreamReader &xml, Settings *settings, QString *error)
{
    // Applied only once the whole file proved well-formed.
    QVector<std::pair<QString, QString>> values;
    if (!readKeyValues(xml, &values, error))
        return false;
    const auto &keys = keysByName();
    for (const auto &entry : std::as_const(values)) {
        const auto key = keys.constFind(entry.first);
        if (key != keys.constEnd())
            readKey(**key, entry.second, settings);
    }
    defaultUnchosenHotKeys(settings);
    settings->configLoaded = true;
    return true;
}

QString configPath(Settings *settings)
{
    return dataDirectory(settings) + QLatin1Char('/') + ConfigFileName;
}

bool unreadable(Settings *settings, const QString &path, const QString &error)
{
    settings->configUnreadable = true;
    settings->configError = error;
    settings->configMovedAside =
        keepAside(path, QStringLiteral("unreadable"), QDateTime::currentDateTime());
    return false;
}

} // namespace

QByteArray configText(const Settings &s)
{
    QByteArray out = "<?xml version=\"1.0\" standalone=\"yes\"?>\n<config>\n";
    for (const ConfigKey &key : Keys)
        writeKey(out, key, s);
    out += "</config>\n";
    return out;
}

bool parseConfig(const QByteArray &bytes, Settings *settings, QString *error)
{
    QXmlStreamReader xml(bytes);
    return parseConfigFrom(xml, settings, error);
}

bool readConfig(Settings *settings)
{
    settings->configUnreadable = false;
    settings->configMovedAside.clear();
    settings->configError.clear();
    const QString path = configPath(settings);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (!file.exists())
            return false; // the first start
        return unreadable(settings, path, file.errorString());
    }
    // Parsed into a copy, so a broken file leaves every default in force.
    Settings parsed = *settings;
    QString error;
    QXmlStreamReader xml(&file);
    const bool ok = parseConfigFrom(xml, &parsed, &error);
    if (!ok || file.error() != QFileDevice::NoError) {
        file.close();
        return unreadable(settings, path, ok ? file.errorString() : error);
    }
    *settings = std::move(parsed);
    return true;
}

bool writeConfig(Settings *settings)
{
    // A file we could not read nor move away may still hold the account:
    // defaults never replace it.
    if (settings->configUnreadable && settings->configMovedAside.isEmpty())
        return false;
    return writeFileAtomically(configPath(settings), configText(*settings));
}

QString legacyUnscramble(const QString &text, bool *plausible)
{
    if (plausible)
        *plausible = false;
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
    if (length < 0)
        return QString();
    const QByteArray bytes = output.mid(1, length);
    const QString result = QString::fromUtf8(bytes);
    if (plausible) {
        // The mask is not known from real old files: a wrong one shows as a
        // length that does not match or as characters no one types.
        bool printable = output.size() - 1 == length && result.toUtf8() == bytes;
        for (const uint c : result.toUcs4())
            printable = printable && QChar::isPrint(c);
        *plausible = printable;
    }
    return result;
}
