#pragma once

#include <QDateTime>
#include <QIcon>
#include <QString>
#include <QStringList>

class QNetworkReply;

// The row that shows a note in the note list. The list code implements it
// and owns it; a note only keeps a non-owning pointer (Note::item), which the
// list code must clear or replace whenever it deletes or re-creates the row.
class NoteRow
{
public:
    virtual void showTitle(const QString &title) = 0;
    virtual void showIcon(const QIcon &icon) = 0;

protected:
    ~NoteRow() = default;
};

// One note: its text and derived title, service key and version, dates, tags,
// synchronisation flags, text-file mirror fields and search/filter state.
class Note
{
public:
    // The database version under which notes created by this program store
    // their tag text; older versions separated tags by spaces.
    static const QString CurrentDbVersion;

    Note(bool fileMode, const QString &folder, int encoding, bool includeTitle);

    int charCount = 0;
    int wordCount = 0;
    QString dbVersion;
    QString key;
    QString create;
    QString modify;
    bool deleted = false;
    int version = 0;
    QStringList tags;
    QStringList systemTags;
    QString title;
    QString content;
    QString fileTitle;
    bool sync = false;
    bool edit = false;
    bool fileChanged = false;
    bool onServer = true;
    bool filePending = false;
    int cursorPos = 0;
    bool matched = true;
    int matchPos = -1;
    bool inTagFilter = true;
    bool pinned = false;
    bool listNote = false;
    bool shared = false;
    bool andSearch = false;
    int pendingRequest = 0;
    QNetworkReply *pendingReply = nullptr;
    NoteRow *item = nullptr;
    bool fileMode;
    QString folder;
    QString filemodify;
    int encoding;
    bool includeTitle;

    // content = text; derives the title; counts words only while the count is
    // still 0 (the editing flow refreshes it after typing pauses).
    void setContent(const QString &text);
    void updateTitle(const QString &text);

    void setTags(const QString &text);
    // Returns whether the pinned, list or shared state changed.
    bool setSystemTags(const QString &text);
    bool setPinned(bool on);
    bool setList(bool on);

    // The modification date as shown: the short form in the note list, the
    // long form in the editor's label. `now` is the local "now" to compare with.
    QString dateText(bool longForm) const;
    QString dateText(bool longForm, const QDateTime &now) const;

    // Rewrites a list note into "! done" / "- open" lines; returns whether the
    // text was already in that form.
    bool normalizeList();

    // Splits tag text the way the database and the tag editor store it.
    static QStringList parseTagText(const QString &text, const QString &dbVersion);
    static int countWords(const QString &text);

    static const QIcon &pinIcon();
    static const QIcon &emptyIcon();
};
