#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

class Note;

// The JSON the note service speaks: request bodies written by hand with our
// own escaping, and a small forgiving reader for the replies. The reader
// knows only the keys it needs, skips everything else (nested values
// included), never reads past the end of a reply, and reports whether it
// saw the whole object, so that a reply cut short is never taken for a
// complete one.
namespace NoteJson {

// One rule of the string escaping: a UTF-16 code unit and what is written
// for it. Every other code unit from U+0001 to U+007F is written as itself;
// U+0000 and everything from U+0080 up is written as "\u" and four
// lowercase hexadecimal digits (characters beyond the basic plane as their
// two surrogates).
struct EscapeRule
{
    char16_t unit;
    const char *written;
};
extern const EscapeRule escapeRules[];
extern const int escapeRuleCount;

// Which note field a key of a note object fills, and how its value is read.
enum class Reader {
    String, // a JSON string, escapes resolved, raw bytes read as UTF-8
    Number, // decimal digits, no sign, no fraction
    Boolean, // true or 1 is true; anything else false
    Date, // seconds since 1970 UTC; the fraction is dropped
    List, // an array of strings
};
struct KeyRule
{
    const char *key;
    Reader reader;
};
extern const KeyRule keyRules[];
extern const int keyRuleCount;

// What a note object says. Keys that are missing leave their field empty
// and their has-flag false, so that applying a partial object changes only
// what the service actually sent.
struct NoteFields
{
    QString key; // "id"
    bool hasDeleted = false;
    bool deleted = false;
    QString creationDate; // "yyyy-MM-dd hh:mm:ss" UTC, empty when missing
    QString modificationDate;
    bool hasTags = false;
    QStringList tags;
    bool hasSystemTags = false;
    QStringList systemTags;
    int version = 0; // "v"
    bool hasContent = false;
    QString content;
};

// The tag text a list becomes in a note (each name in quotes, joined with
// ", "), as the note's own tag parser reads it.
QString listText(const QStringList &names);

// --- Writing ---------------------------------------------------------------

// Appends the escaped form of `text` (without surrounding quotes).
void appendEscaped(QByteArray &out, const QString &text);
// {"username":"...", "password":"..."} with both values escaped.
QByteArray loginBody(const QString &username, const QString &password);
// The whole note for a create: tags, deleted, shareURL, publishURL,
// systemTags, creationDate, modificationDate and content.
QByteArray newNoteBody(const Note &note);
// The note's state for a change on a known version: tags, systemTags,
// deleted, modificationDate and content. The service merges it with any
// change made elsewhere since that version.
QByteArray modifyNoteBody(const Note &note);
// {"tags": ["a", "b"]} or {"systemTags": [...]}.
QByteArray tagsBody(const QStringList &names, bool systemTags);
// {"deleted":true} or {"deleted":false}.
QByteArray deletedBody(bool deleted);

// Seconds since 1970 UTC of a note date text ("yyyy-MM-dd hh:mm:ss"), or
// 4294967295 when it cannot be read.
quint32 secondsOf(const QString &dateText);
// The date text of a number of seconds since 1970 UTC.
QString dateTextOf(quint64 seconds);

// --- Reading ---------------------------------------------------------------

// Reads the note object that starts at or after `position` (the first "{"
// found). On return `position` is just after the object. Returns whether
// the object was complete.
bool decodeNoteObject(NoteFields &fields, const QByteArray &text, int &position);
bool decodeNoteObject(NoteFields &fields, const QByteArray &text);

struct IndexEntry
{
    QString key;
    int version = 0;
    bool hasData = false;
    NoteFields data; // the note itself, when the index was asked for it
};

struct IndexPage
{
    bool complete = false; // the whole reply was read, "index" included
    QVector<IndexEntry> entries;
    bool hasMark = false;
    QString mark; // where the next page starts; absent on the last page
    QString current;
};
IndexPage parseIndexPage(const QByteArray &text);

struct LoginReply
{
    bool complete = false;
    QString accessToken;
    QString userId;
};
LoginReply parseLoginReply(const QByteArray &text);

// The reply body with the value of every "access_token" replaced by
// <hidden>, for the debug log.
QByteArray hideSecrets(const QByteArray &text);

} // namespace NoteJson
