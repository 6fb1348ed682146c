#pragma once

#include <QDateTime>
#include <QIcon>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

class QNetworkReply;

// Which pairs of neighbouring bytes occur in a case-folded text, hashed
// into 512 bits. A text can contain a word only if it has every pair of the
// word, so most notes are ruled out without reading their text.
struct PairSignature
{
    static constexpr int Words = 8;
    quint64 bits[Words] = {};

    void add(uchar a, uchar b)
    {
        const quint32 h = ((quint32(a) << 8 | b) * 2654435761u) >> 23; // 9 bits
        bits[h >> 6] |= quint64(1) << (h & 63);
    }
    static PairSignature of(const QByteArray &folded);
    bool covers(const PairSignature &word) const
    {
        for (int i = 0; i < Words; ++i) {
            if ((bits[i] & word.bits[i]) != word.bits[i])
                return false;
        }
        return true;
    }
};

// Search words prepared once per search: each word case-folded and encoded
// as UTF-8, so every note is scanned with a plain byte search.
struct SearchTerms
{
    explicit SearchTerms(const QStringList &words);
    QStringList words;
    std::vector<QByteArray> folded;
    std::vector<PairSignature> signatures;
};

class Note;

// The text-file mirror of the notes, kept by the storage layer while notes
// are stored as text files as well. The model tells it about the changes
// that move or remove a note's file; only notes in the collection (those
// with a row) are mirrored, so notes being read from a file cost nothing.
class NoteFileMirror
{
public:
    // The mirror in use, or null.
    static NoteFileMirror *active();
    static void setActive(NoteFileMirror *mirror);

    // A note is about to take `newTitle`: its old file goes, and the mirror
    // returns the title to name the new file after (usually `newTitle`;
    // another one when that name belongs to another file).
    virtual QString titleChanging(Note &note, const QString &newTitle) = 0;
    // After the title changed: writes the note's file where missing or older.
    virtual void titleChanged(Note &note) = 0;
    // A note made by the user (not one read from a text file).
    virtual void noteCreated(Note &note) = 0;
    // The note went to the trash.
    virtual void noteTrashed(Note &note) = 0;

protected:
    ~NoteFileMirror() = default;
};

// The list that shows a note's row. The list code implements it; a note only
// keeps a non-owning pointer (Note::item), set while the note has a row and
// cleared by the list code when the row goes away.
class NoteRow
{
public:
    virtual void titleChanged(Note *note) = 0;
    virtual void iconChanged(Note *note) = 0;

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

    // The note's file as this run last wrote or read it, kept in memory
    // only. `filemodify` has whole seconds; a keystroke and an outside edit
    // in one second look alike there, so the scan decides by this.
    struct FileSeen
    {
        bool valid = false;
        QString folder; // the file it describes
        QString fileTitle;
        qint64 modifiedNs = 0; // the file's time, size and inode then
        qint64 size = -1;
        quint64 inode = 0;
        QByteArray digest; // of its bytes; empty when they were not read
        QString content; // the note's content the file then matched
        bool inUtf8 = false; // written in UTF-8, as the encoding cannot hold it
        bool encodingWarned = false; // the user was told so
    };
    // Made when the note's file is first written or read: notes that are
    // not mirrored (most, or all) carry only the pointer.
    std::unique_ptr<FileSeen> fileSeen;
    FileSeen &seenFile()
    {
        if (!fileSeen)
            fileSeen = std::make_unique<FileSeen>();
        return *fileSeen;
    }

    // content = text; derives the title; counts words only while the count is
    // still 0 (the editor recounts on every keystroke itself). Loading
    // many notes may pass countWordsNow = false and call countWordsIfUnset()
    // later, from any thread.
    void setContent(const QString &text, bool countWordsNow = true);
    void countWordsIfUnset();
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
    // The short form of a local time, in the month names and day-period
    // words of `locale` (the default locale, which is the system's, for the
    // note list).
    static QString shortDateText(const QDateTime &local, const QDate &today, const QLocale &locale);

    // Rewrites a list note into "! done" / "- open" lines; returns whether the
    // text was already in that form.
    bool normalizeList();

    // Search: sets andSearch, matched and matchPos for these words.
    void match(const QStringList &words, bool andMode);
    void match(const SearchTerms &terms, bool andMode);
    // Positions of the next / previous / last hit of the words in content,
    // ignoring case, or -1; the mode is the one of the last match.
    int findNext(const QStringList &words, int position);
    int findPrevious(const QStringList &words, int position);
    int findLast(const QStringList &words);
    // Tag filter: sets and returns inTagFilter.
    bool matchTags(const QStringList &names, bool andMode);
    // Prepares the case-folded copy of content that searches scan.
    void prepareSearchText();
    // Asks the processor to load what a search reads of this note.
    void prefetch() const
    {
#if defined(__GNUC__)
        __builtin_prefetch(&matched);
        __builtin_prefetch(&signature);
        __builtin_prefetch(&signature.bits[PairSignature::Words - 1]);
#endif
    }

    // Splits tag text the way the database and the tag editor store it.
    static QStringList parseTagText(const QString &text, const QString &dbVersion);
    static int countWords(const QString &text);

    static const QIcon &pinIcon();
    static const QIcon &emptyIcon();

    // Case-folded UTF-8 copy of a text, as searches compare it.
    static QByteArray foldForSearch(const QString &text, bool *ascii = nullptr);

private:
    int utf16Position(int foldedOffset) const;
    int findFolded(const SearchTerms &terms, size_t word) const;

    // The content the folded copy was made from; holding it keeps the
    // comparison by identity valid (a changed content is another string).
    QString foldedSource;
    QByteArray folded;
    bool foldedAscii = true;
    PairSignature signature;
};
