#include "textfolder.h"

#include "datadirectory.h"
#include "notecollection.h"
#include "settings.h"
#include "textencoding.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTextBoundaryFinder>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#ifdef Q_OS_UNIX
#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#else
#include <QDateTime>
#include <QDirIterator>
#include <utility>
#endif

namespace TextFiles {

namespace {

struct Escape
{
    QChar character;
    QLatin1String code;
};

// Applied in this order both ways.
const Escape Escapes[] = {
    {QLatin1Char('\\'), QLatin1String("%5C")}, {QLatin1Char('/'), QLatin1String("%2F")},
    {QLatin1Char(':'), QLatin1String("%3A")},  {QLatin1Char('*'), QLatin1String("%2A")},
    {QLatin1Char('?'), QLatin1String("%3F")},  {QLatin1Char('"'), QLatin1String("%22")},
    {QLatin1Char('<'), QLatin1String("%3C")},  {QLatin1Char('>'), QLatin1String("%3E")},
    {QLatin1Char('|'), QLatin1String("%7C")},  {QLatin1Char('\t'), QLatin1String("%09")},
};

bool isEscaped(QChar c)
{
    const ushort u = c.unicode();
    return u == '\\' || u == '/' || u == ':' || u == '*' || u == '?' || u == '"' || u == '<' ||
        u == '>' || u == '|' || u == '\t';
}

bool needsEscape(const QString &title)
{
    return std::any_of(title.begin(), title.end(), isEscaped);
}

// The longest file name most file systems take, in bytes. Names are
// measured in UTF-8, which never has fewer bytes than UTF-16 has units (what
// some systems count instead).
const int MaxNameBytes = 255;
const QLatin1String TemporarySuffix(".vn-part");

// The longest start of `title` whose escaped UTF-8 form takes at most
// `budget` bytes, ending where a character ends.
QString fitTitle(const QString &title, int budget)
{
    // No unit takes more than three bytes, escaped or not.
    if (title.size() * 3 <= budget)
        return title;
    int used = 0;
    int cut = 0;
    while (cut < title.size()) {
        const QChar c = title.at(cut);
        const bool pair =
            c.isHighSurrogate() && cut + 1 < title.size() && title.at(cut + 1).isLowSurrogate();
        const int bytes = pair                     ? 4
            : isEscaped(c) || c.unicode() >= 0x800 ? 3
            : c.unicode() >= 0x80                  ? 2
                                                   : 1;
        if (used + bytes > budget)
            break;
        used += bytes;
        cut += pair ? 2 : 1;
    }
    if (cut == title.size())
        return title;
    // A letter keeps its accents: the cut moves back to where the character
    // as the reader sees it ends, unless that leaves nothing.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, title);
    finder.setPosition(cut);
    if (!finder.isAtBoundary()) {
        const int previous = int(finder.toPreviousBoundary());
        if (previous > 0)
            cut = previous;
    }
    return title.left(cut);
}

// The temporary file a note's file is written through, beside it. A name
// near the longest allowed has no room for the suffix: a short one stands
// in.
QString temporaryPath(const QString &path)
{
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    const QString name = path.mid(slash + 1);
    if ((name.size() + TemporarySuffix.size()) * 3 <= MaxNameBytes ||
        QFile::encodeName(name).size() + TemporarySuffix.size() <= MaxNameBytes)
        return path + TemporarySuffix;
    return path.left(slash + 1) + TemporarySuffix + QLatin1Char('-') +
        QString::number(qHash(name), 16);
}

// Files are read and written with the platform's line ends; notes always
// hold "\n".
QByteArray withPlatformLineEnds(QByteArray bytes)
{
#ifdef Q_OS_WIN
    bytes.replace("\n", "\r\n");
#endif
    return bytes;
}

#ifdef Q_OS_UNIX
FileState stateOf(const struct stat &st)
{
    FileState state;
    state.exists = true;
    state.seconds = qint64(st.st_mtim.tv_sec);
    state.link = S_ISLNK(st.st_mode);
    state.modifiedNs = qint64(st.st_mtim.tv_sec) * 1000000000 + qint64(st.st_mtim.tv_nsec);
    state.size = qint64(st.st_size);
    state.inode = quint64(st.st_ino);
    return state;
}
#else
FileState stateOf(const QFileInfo &info)
{
    FileState state;
    state.exists = true;
    state.link = info.isSymLink();
    const qint64 ms = info.lastModified().toMSecsSinceEpoch();
    state.seconds = ms / 1000;
    state.modifiedNs = ms * 1000000;
    state.size = info.size();
    return state;
}
#endif

// Reads a file whole, never through a symbolic link. `read` gets the state
// of the file before reading, so that a change made meanwhile shows later.
bool readFile(const QString &path, QByteArray *bytes, FileState *read)
{
#ifdef Q_OS_UNIX
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st;
    QFile file;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    *read = stateOf(st);
#else
    QFile file(path);
    *read = fileState(path);
    if (read->link || !file.open(QIODevice::ReadOnly))
        return false;
#endif
    *bytes = file.readAll();
    return file.error() == QFileDevice::NoError;
}

// The encoding a note's file is read in: the note's, but a note that
// encoding cannot hold has its file in UTF-8 (see fileBytes), and reads it
// back so while it still is.
bool decodeFor(const Note &note, const QByteArray &bytes, QString *text)
{
    int encoding = note.encoding;
    if (encoding != TextEncoding::Utf8 && TextEncoding::isValidUtf8(bytes)) {
        bool lossless = true;
        TextEncoding::encode(note.content, encoding, &lossless);
        if (!lossless)
            encoding = TextEncoding::Utf8;
    }
    QByteArray unix = bytes;
    unix.replace("\r\n", "\n");
    return TextEncoding::decode(unix, encoding, text);
}

QByteArray digestOf(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
}

// The note and its file agree now: `state` is the file, `bytes` what it
// holds (null when it was not read).
void remember(Note &note, const FileState &state, const QByteArray *bytes)
{
    Note::FileSeen &seen = note.seenFile();
    seen.valid = true;
    seen.folder = note.folder;
    seen.fileTitle = note.fileTitle;
    seen.modifiedNs = state.modifiedNs;
    seen.size = state.size;
    seen.inode = state.inode;
    seen.digest = bytes ? digestOf(*bytes) : QByteArray();
    seen.content = note.content;
}

bool writeAll(int fd, const QByteArray &bytes)
{
#ifdef Q_OS_UNIX
    const char *p = bytes.constData();
    qint64 left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        left -= n;
    }
    return true;
#else
    Q_UNUSED(fd);
    Q_UNUSED(bytes);
    return false;
#endif
}

// Writes the file whole under a temporary name beside it, then renames it
// into place: a crash or a full disk leaves the old file, never half of the
// new one. (Unlike the database, a note file is not flushed to the disk
// first: the title rule writes one per keystroke in a title, and turning
// the mirror on writes thousands.) The temporary file is always a new one
// of our own: whatever has its name (a leftover, or a link planted to make
// us write elsewhere) is removed first, and the file is created exclusively.
// `written` gets the state of the new file.
bool replaceFile(const QString &path, const QByteArray &bytes, FileState *written)
{
    const QString temporary = temporaryPath(path);
    const QByteArray from = QFile::encodeName(temporary);
    const QByteArray to = QFile::encodeName(path);
#ifdef Q_OS_UNIX
    ::unlink(from.constData());
    const int fd = ::open(from.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          S_IRUSR | S_IWUSR);
    if (fd < 0)
        return false;
    struct stat st;
    bool ok = writeAll(fd, bytes) && ::fstat(fd, &st) == 0;
    ok = ::close(fd) == 0 && ok;
    if (!ok) {
        ::unlink(from.constData());
        return false;
    }
    *written = stateOf(st);
#else
    QFile::remove(temporary);
    QFile file(temporary);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered))
        return false;
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const bool ok = file.write(bytes) == bytes.size();
    file.close();
    if (!ok || file.error() != QFileDevice::NoError) {
        QFile::remove(temporary);
        return false;
    }
#endif
    if (std::rename(from.constData(), to.constData()) != 0) {
        // Where a rename cannot replace a file, the old one goes first.
        if (!QFile::remove(path) || std::rename(from.constData(), to.constData()) != 0) {
            QFile::remove(temporary);
            return false;
        }
    }
#ifndef Q_OS_UNIX
    *written = fileState(path);
#endif
    return true;
}

SyncResult writeNote(Note &note, const QString &path)
{
    bool utf8Instead = false;
    const QByteArray bytes = fileBytes(note, &utf8Instead);
    FileState written;
    if (!replaceFile(path, bytes, &written))
        return SyncResult::Failed;
    note.filemodify = written.time();
    note.filePending = false;
    remember(note, written, &bytes);
    note.fileSeen->inUtf8 = utf8Instead;
    if (!utf8Instead)
        note.fileSeen->encodingWarned = false;
    return SyncResult::Written;
}

bool isLineBreak(QChar c)
{
    return c == QLatin1Char('\n') || c == QLatin1Char('\r');
}

} // namespace

QString escapeTitle(const QString &title)
{
    if (!needsEscape(title))
        return title;
    QString name = title;
    for (const Escape &e : Escapes)
        name.replace(e.character, e.code);
    return name;
}

QString unescapeTitle(const QString &name)
{
    if (!name.contains(QLatin1Char('%')))
        return name;
    QString title = name;
    for (const Escape &e : Escapes)
        title.replace(e.code, QString(e.character));
    return title;
}

QString fileTitleFor(const QString &title, int n)
{
    const int budget = MaxNameBytes - 4; // ".txt"
    if (n == 1)
        return fitTitle(title, budget);
    const QString suffix = QStringLiteral(" (%1)").arg(n);
    return fitTitle(title, budget - int(suffix.size())) + suffix;
}

QString filePath(const QString &folder, const QString &fileTitle)
{
    return folder + QLatin1Char('/') + escapeTitle(fileTitle) + QLatin1String(".txt");
}

QString fileName(const Note &note)
{
    return filePath(note.folder, note.fileTitle);
}

bool isUsedAsIs(const QString &entry)
{
    return entry.isEmpty() || QDir::isAbsolutePath(entry);
}

QString resolve(const QString &entry, const QString &base)
{
    if (isUsedAsIs(entry))
        return entry;
    return QFileInfo(base + QLatin1Char('/') + entry).canonicalFilePath();
}

QString relativeBase(Settings *settings)
{
#ifdef Q_OS_WIN
    dataDirectory(settings);
    return settings->programDir;
#else
    return dataDirectory(settings);
#endif
}

QString relativeBaseDescription()
{
#ifdef Q_OS_WIN
    return QStringLiteral("relative to VantelNotes.exe");
#else
    return QStringLiteral("relative to the data folder");
#endif
}

qint64 parseTimeText(const QString &text)
{
    if (text.length() != 19)
        return -1;
    const ushort *p = text.utf16();
    const auto number = [p](int from, int digits) {
        int value = 0;
        for (int i = from; i < from + digits; ++i) {
            if (p[i] < '0' || p[i] > '9')
                return -1;
            value = value * 10 + (p[i] - '0');
        }
        return value;
    };
    const int year = number(0, 4);
    const int month = number(5, 2);
    const int day = number(8, 2);
    const int hour = number(11, 2);
    const int minute = number(14, 2);
    const int second = number(17, 2);
    if (year < 0 || month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 || minute < 0 ||
        second < 0)
        return -1;
    // Days from a civil date, the inverse of timeText.
    const int y = year - (month <= 2 ? 1 : 0);
    const qint64 era = (y >= 0 ? y : y - 399) / 400;
    const qint64 yearOfEra = y - era * 400;
    const qint64 dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const qint64 dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    const qint64 days = era * 146097 + dayOfEra - 719468;
    return days * 86400 + hour * 3600 + minute * 60 + second;
}

QString timeText(qint64 seconds)
{
    // Days to a civil date (proleptic Gregorian), without any time-zone
    // machinery: a scan formats one time per file.
    qint64 days = seconds / 86400;
    qint64 rest = seconds % 86400;
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    days += 719468;
    const qint64 era = (days >= 0 ? days : days - 146096) / 146097;
    const qint64 dayOfEra = days - era * 146097;
    const qint64 yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const qint64 dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const qint64 monthIndex = (5 * dayOfYear + 2) / 153;
    const int day = int(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
    const int month = int(monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
    const qint64 year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    char text[64];
    std::snprintf(text, sizeof text, "%04lld-%02d-%02d %02d:%02d:%02d",
                  static_cast<long long>(year), month, day, int(rest / 3600), int(rest / 60 % 60),
                  int(rest % 60));
    return QString::fromLatin1(text, 19);
}

#ifdef Q_OS_UNIX

FileState fileState(const QString &path)
{
    struct stat st;
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0 ||
        !(S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)))
        return {};
    return stateOf(st);
}

QHash<QString, FileState> listFolder(const QString &folder, int expected)
{
    QHash<QString, FileState> files;
    files.reserve(expected);
    DIR *dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir)
        return files;
    const int fd = ::dirfd(dir);
    while (const dirent *entry = ::readdir(dir)) {
        const char *name = entry->d_name;
        const size_t length = std::strlen(name);
        if (length < 4 || ::strcasecmp(name + length - 4, ".txt") != 0)
            continue;
        if (entry->d_type != DT_REG && entry->d_type != DT_LNK && entry->d_type != DT_UNKNOWN)
            continue;
        struct stat st;
        if (::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0 ||
            !(S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)))
            continue;
        files.insert(QFile::decodeName(QByteArray(name, int(length))), stateOf(st));
    }
    ::closedir(dir);
    return files;
}

#else

FileState fileState(const QString &path)
{
    const QFileInfo info(path);
    if (!info.isFile() && !info.isSymLink())
        return {};
    return stateOf(info);
}

QHash<QString, FileState> listFolder(const QString &folder, int expected)
{
    QHash<QString, FileState> files;
    files.reserve(expected);
    QDirIterator it(folder, QDir::Files);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        if (info.suffix().compare(QLatin1String("txt"), Qt::CaseInsensitive) != 0)
            continue;
        files.insert(info.fileName(), stateOf(info));
    }
    return files;
}

#endif

QString fileText(const Note &note)
{
    const QString &content = note.content;
    if (note.includeTitle)
        return content;
    // Only a content that really starts with its title line loses it; a
    // title kept from an earlier text must not cut the text.
    const int titleLength = note.title.length();
    const bool startsWithTitle = content.startsWith(note.title) &&
        (content.length() == titleLength || isLineBreak(content.at(titleLength)));
    if (titleLength == 0 || !startsWithTitle)
        return content;
    int start = titleLength + 1;
    while (start < content.length()) {
        const QChar c = content.at(start);
        if (c != QLatin1Char(' ') && c != QLatin1Char('\t') && !isLineBreak(c))
            break;
        ++start;
    }
    return start >= content.length() ? QString() : content.mid(start);
}

QByteArray fileBytes(const Note &note, bool *utf8Instead)
{
    const QString text = fileText(note);
    bool lossless = true;
    QByteArray bytes = TextEncoding::encode(text, note.encoding, &lossless);
    if (!lossless)
        bytes = text.toUtf8();
    if (utf8Instead)
        *utf8Instead = !lossless;
    return withPlatformLineEnds(bytes);
}

bool fileDiffers(const Note &note)
{
    QByteArray bytes;
    FileState read;
    return !readFile(fileName(note), &bytes, &read) || bytes != fileBytes(note);
}

namespace {

bool sameFile(const Note::FileSeen &seen, const FileState &state)
{
    return seen.modifiedNs == state.modifiedNs && seen.size == state.size &&
        seen.inode == state.inode;
}

bool sameText(const QString &a, const QString &b)
{
    return (a.constData() == b.constData() && a.size() == b.size()) || a == b;
}

enum class Change { No, Maybe, Yes };

} // namespace

SyncResult syncFile(Note &note, int mode, const FileState *known, QString *outsideContent)
{
    // Without a title or a folder there is no file to name.
    if (note.fileTitle.isEmpty() || note.folder.isEmpty())
        return SyncResult::Unchanged;
    if (mode == 2)
        return writeNote(note, fileName(note));

    // The path is made only when the file is touched: a scan that finds
    // nothing changed calls this for every note.
    const FileState state = known ? *known : fileState(fileName(note));
    if (state.link)
        return SyncResult::Link;
    if (!state.exists) {
        // A note whose file was never written or read cannot have lost it
        // outside: it is written instead of being taken as deleted.
        const bool neverMirrored = note.filemodify.isEmpty() && !note.filePending;
        if (!note.deleted && (mode == 1 || neverMirrored))
            return writeNote(note, fileName(note));
        if (mode == 0 && !note.filePending && !note.deleted) {
            note.deleted = true;
            return SyncResult::Trashed;
        }
        return SyncResult::Unchanged;
    }

    // What each side did since the two last agreed. In this run the file's
    // time to the nanosecond, its size and inode, and the note's content
    // then, tell. Otherwise (just started) only the times to the second
    // stored with the note are known: an equal time leaves it open.
    Note::FileSeen &seen = note.seenFile();
    const bool inMemory =
        seen.valid && seen.folder == note.folder && seen.fileTitle == note.fileTitle;
    Change file;
    Change typed;
    if (inMemory) {
        file = sameFile(seen, state) ? Change::No : Change::Maybe;
        typed = sameText(seen.content, note.content) ? Change::No : Change::Yes;
    } else {
        const qint64 recorded = parseTimeText(note.filemodify);
        const qint64 modify = parseTimeText(note.modify);
        file = recorded >= 0 && state.seconds == recorded ? Change::No : Change::Maybe;
        typed = recorded < 0     ? Change::Yes
            : modify > recorded  ? Change::Yes
            : modify == recorded ? Change::Maybe
                                 : Change::No;
    }
    if (file == Change::No && typed == Change::No) {
        if (!inMemory)
            remember(note, state, nullptr);
        // In step: from now on the file is the note's mirror, and deleting
        // it deletes the note.
        if (note.filemodify.isEmpty())
            note.filemodify = state.time();
        return SyncResult::Unchanged;
    }
    if (file == Change::No && typed == Change::Yes)
        return writeNote(note, fileName(note));

    // The bytes tell whether the file changed at all, and whether the two
    // happen to agree.
    QByteArray bytes;
    FileState read;
    if (!readFile(fileName(note), &bytes, &read))
        return SyncResult::Failed;
    if (bytes == fileBytes(note)) {
        note.filemodify = read.time();
        remember(note, read, &bytes);
        return SyncResult::Unchanged;
    }
    const bool fileChanged = file == Change::Maybe &&
        !(inMemory && !seen.digest.isEmpty() && seen.digest == digestOf(bytes));
    if (!fileChanged)
        return writeNote(note, fileName(note));

    QString text;
    if (!decodeFor(note, bytes, &text))
        return SyncResult::Undecodable;
    const QString content = note.includeTitle && text.startsWith(note.title)
        ? text
        : note.title + QLatin1String("\n\n") + text;
    if (typed == Change::Yes) {
        // Changed on both sides: neither copy may overwrite the other.
        if (outsideContent)
            *outsideContent = content;
        return SyncResult::Conflict;
    }

    // Changed outside only: the note takes the file's text. (An equal
    // second on the note's side means it was last read from the file or
    // written in that very second; the file's newer version is taken.)
    // The file keeps its name while the note takes its text: the title rule
    // must not move the file that is being read.
    const QString keptFileTitle = note.fileTitle;
    NoteFileMirror *mirror = NoteFileMirror::active();
    NoteFileMirror::setActive(nullptr);
    note.setContent(content);
    NoteFileMirror::setActive(mirror);
    note.fileTitle = keptFileTitle;
    note.modify = note.filemodify = read.time();
    note.fileChanged = true;
    remember(note, read, &bytes);
    return SyncResult::Read;
}

} // namespace TextFiles

using namespace TextFiles;

TextFolder::TextFolder(NoteCollection *collection, Settings *settings, const Hooks &hooks)
    : collection(collection)
    , settings(settings)
    , hooks(hooks)
{
    NoteFileMirror::setActive(this);
    resolveFromSettings();
    // Notes read afresh from the database come with plain file titles.
    replaced = QObject::connect(collection, &NoteCollection::aboutToReplaceAll, collection,
                                [this] { titlesAssigned = false; });
}

TextFolder::~TextFolder()
{
    QObject::disconnect(replaced);
    if (NoteFileMirror::active() == this)
        NoteFileMirror::setActive(nullptr);
}

QString TextFolder::resolveFromSettings()
{
    resolved = resolve(settings->textFolder, relativeBase(settings));
    collection->setTextFolder(resolved);
    return resolved;
}

bool TextFolder::isActive() const
{
    return settings->filedatabase && !resolved.isEmpty();
}

void TextFolder::report(Note &note, SyncResult result)
{
    if (result == SyncResult::Written) {
        if (hooks.written)
            hooks.written(&note);
        if (note.fileSeen && note.fileSeen->inUtf8 && !note.fileSeen->encodingWarned) {
            note.fileSeen->encodingWarned = true;
            if (hooks.keptInUtf8)
                hooks.keptInUtf8(&note);
        }
    }
    if (result == SyncResult::Link)
        reportLink(fileName(note));
    if (result != SyncResult::Undecodable)
        return;
    const QString path = fileName(note);
    const QString version = fileState(path).version();
    if (reportedUndecodable.value(path) == version)
        return;
    reportedUndecodable.insert(path, version);
    if (hooks.undecodable)
        hooks.undecodable(path);
}

void TextFolder::reportLink(const QString &path)
{
    if (reportedLinks.contains(path))
        return;
    reportedLinks.insert(path);
    if (hooks.symlink)
        hooks.symlink(path);
}

SyncResult TextFolder::reconcile(Note &note, int mode, const FileState *known)
{
    const QString title = note.title;
    const bool mirrored = !note.filemodify.isEmpty();
    QString outside;
    const SyncResult result = syncFile(note, mode, known, &outside);
    if (result != SyncResult::Conflict) {
        if (result == SyncResult::Read && note.title != title)
            followTitle(note);
        report(note, result);
        // Found in step, the file now counts as the note's: its time goes
        // with the next save.
        if (result == SyncResult::Unchanged && !mirrored && !note.filemodify.isEmpty() &&
            hooks.written)
            hooks.written(&note);
        return result;
    }
    // The file's text becomes a note of its own (with a file of its own)
    // first; only then does the note's text go to the note's file.
    const QString copyText = tr("%1 (conflict)").arg(note.title) + outside.mid(note.title.size());
    Note *copy = collection->createNote(copyText, false);
    if (hooks.created)
        hooks.created(copy);
    const SyncResult written = syncFile(note, 2);
    report(note, written);
    if (hooks.conflict)
        hooks.conflict(&note, copy);
    return written;
}

QString TextFolder::freeFileTitle(const QString &folder, const QString &title)
{
    if (folder.isEmpty())
        return title;
    for (int n = 1; n < 1000; ++n) {
        const QString candidate = fileTitleFor(title, n);
        if (!fileState(filePath(folder, candidate)).exists)
            return candidate;
    }
    return fileTitleFor(title);
}

void TextFolder::assignFileTitles(const QHash<QString, FileState> &listing)
{
    // File titles are not stored: they are worked out again from the titles.
    // Notes sharing a title get " (2)", " (3)"... so that no two notes ever
    // share a file; among the candidate names a note keeps the one whose
    // file has exactly the time it last wrote or read.
    QSet<QString> claimed;
    const QLatin1String suffix(".txt");
    for (Note *note : collection->notes()) {
        if (!note->fileMode || note->deleted || note->title.isEmpty())
            continue;
        QString chosen;
        QString firstFree;
        for (int n = 1; n < 1000; ++n) {
            const QString candidate = fileTitleFor(note->title, n);
            const QString name = escapeTitle(candidate) + suffix;
            if (claimed.contains(name.toLower()))
                continue;
            if (firstFree.isNull())
                firstFree = candidate;
            const auto file = listing.constFind(name);
            if (file == listing.constEnd())
                break;
            if (!note->filemodify.isEmpty() && file->time() == note->filemodify) {
                chosen = candidate;
                break;
            }
        }
        if (chosen.isNull())
            chosen = firstFree.isNull() ? fileTitleFor(note->title) : firstFree;
        note->fileTitle = chosen;
        claimed.insert((escapeTitle(chosen) + suffix).toLower());
    }
}

void TextFolder::scan(bool applySettings)
{
    if (scanning)
        return;
    scanning = true;

    QHash<QString, FileState> listing =
        resolved.isEmpty() ? QHash<QString, FileState>() : listFolder(resolved, lastListed);
    lastListed = listing.size();
    const bool mirrored = settings->filedatabase && !resolved.isEmpty();
    const QVector<Note *> notes = collection->notes();
    for (Note *note : notes) {
        // Notes that arrived another way (from the service, say) with other
        // settings are mirrored like the rest.
        if (applySettings || (mirrored && !note->deleted && !note->fileMode))
            takeSettings(*note);
    }
    if (applySettings || !titlesAssigned) {
        assignFileTitles(listing);
        titlesAssigned = true;
    }

    const QLatin1String suffix(".txt");
    const FileState missing;
    QVector<Note *> vanished;
    QString name;
    // Files that changed are a one-off cost, told apart from the cost of
    // watching every note's file: one clock reading per note.
    QElapsedTimer clock;
    clock.start();
    changedFilesNs = 0;
    for (Note *note : notes) {
        if (!note->fileMode)
            continue;
        const qint64 started = clock.nsecsElapsed();
        // One buffer for every name: no allocation per note.
        name.resize(0);
        name += escapeTitle(note->fileTitle);
        name += suffix;
        const auto file = listing.find(name);
        const bool listed = file != listing.end();
        if (listed && !note->deleted)
            file->claimed = true;
        const FileState &state = listed ? *file : missing;
        if (applySettings) {
            if (!note->deleted) {
                if (reconcile(*note, 1, &state) != SyncResult::Unchanged)
                    changedFilesNs += clock.nsecsElapsed() - started;
            }
            continue;
        }
        if (note->deleted)
            continue;
        SyncResult result = SyncResult::Unchanged;
        if (!knownUndecodable(*note, state))
            result = reconcile(*note, 0, &state);
        if (result == SyncResult::Trashed) {
            vanished << note;
            continue;
        }
        if (note->fileChanged) {
            // A change read from the file is an edit for the service like
            // a typed one; the flag stays until the service has it. Notes
            // that only wait for the service are left to its passes: handing
            // them over on every scan would mark the notes changed (and
            // send again) every few seconds for as long as they wait.
            note->sync = false;
            note->edit = true;
            note->fileChanged = false;
            if (hooks.modified)
                hooks.modified(note, true);
        }
        if (result != SyncResult::Unchanged)
            changedFilesNs += clock.nsecsElapsed() - started;
    }

    if (!vanished.isEmpty()) {
        // Many files gone at once is more likely a wrong or missing folder
        // than a decision: the user is asked first.
        const bool trash = vanished.size() <= 10 ||
            (hooks.confirmDeletions && hooks.confirmDeletions(vanished.size()));
        for (Note *note : std::as_const(vanished)) {
            // The question may have let other work remove notes meanwhile.
            if (collection->indexOf(note) < 0)
                continue;
            note->deleted = false;
            if (trash) {
                if (hooks.trash)
                    hooks.trash(note);
            } else {
                reconcile(*note, 1);
            }
        }
    }

    if (!resolved.isEmpty())
        takeInNewFiles(listing);
    scanning = false;
}

void TextFolder::followTitle(Note &note)
{
    // The first line of the file gave the note a new title: the file takes
    // the new title's name at once, as after a rename in the program. File
    // titles are not stored, so a file left under the old name would be
    // looked for under the new one at the next start, and the note taken
    // for deleted outside. A name another note's file goes by is not taken
    // either, even when that file is missing now.
    const QString from = fileName(note);
    QSet<QString> taken;
    for (const Note *other : collection->notes()) {
        if (other != &note && other->fileMode && !other->deleted)
            taken.insert(escapeTitle(other->fileTitle).toLower());
    }
    for (int n = 1; n < 1000; ++n) {
        const QString candidate = fileTitleFor(note.title, n);
        const QString to = filePath(note.folder, candidate);
        if (to == from) {
            note.fileTitle = candidate;
            return;
        }
        const QFileInfo target(to);
        if (taken.contains(escapeTitle(candidate).toLower()) || target.exists() ||
            target.isSymLink())
            continue;
        // A rename keeps the file's time: the note still knows it as its own.
        if (QFile::rename(from, to)) {
            note.fileTitle = candidate;
            if (note.fileSeen)
                note.fileSeen->fileTitle = candidate;
        }
        return;
    }
}

bool TextFolder::knownUndecodable(const Note &note, const FileState &state) const
{
    // A file already found undecodable is read again once it changes; until
    // then reading it again, however large it is, would only fail again.
    if (reportedUndecodable.isEmpty() || !state.exists ||
        state.seconds < parseTimeText(note.modify))
        return false;
    return reportedUndecodable.value(fileName(note)) == state.version();
}

void TextFolder::takeInNewFiles(QHash<QString, FileState> &listing)
{
    // Files matched with a note during the scan are known; only the others
    // are looked at, so a folder where nothing is new costs next to nothing.
    QStringList unclaimed;
    for (auto it = listing.constBegin(); it != listing.constEnd(); ++it) {
        if (it->claimed)
            continue;
        if (it->link)
            reportLink(resolved + QLatin1Char('/') + it.key());
        else
            unclaimed << it.key();
    }
    if (unclaimed.isEmpty())
        return;
    QSet<QString> taken;
    for (const Note *note : collection->notes()) {
        if (!note->deleted)
            taken.insert(note->fileTitle.toLower());
    }
    QStringList fresh;
    for (const QString &name : std::as_const(unclaimed)) {
        const QString title = unescapeTitle(name.left(name.lastIndexOf(QLatin1Char('.'))));
        // A name with a line break could never be found again by its title.
        if (title.isEmpty() || title.contains(QLatin1Char('\n')) ||
            title.contains(QLatin1Char('\r')) || taken.contains(title.toLower()))
            continue;
        fresh << name;
    }
    std::sort(fresh.begin(), fresh.end());
    QElapsedTimer clock;
    clock.start();
    for (const QString &name : std::as_const(fresh)) {
        const QString title = unescapeTitle(name.left(name.lastIndexOf(QLatin1Char('.'))));
        if (taken.contains(title.toLower()))
            continue; // two spellings of one name in this listing
        QString path = resolved + QLatin1Char('/') + name;
        // The note finds its file by the escaped title: a name spelled
        // another way ("X.TXT", "a:b.txt") is renamed to that spelling, or
        // the note would look for a file that is not there.
        const QString canonical = escapeTitle(title) + QLatin1String(".txt");
        if (name != canonical) {
            const QString target = resolved + QLatin1Char('/') + canonical;
            const bool sameFile = QFileInfo::exists(target) && QFileInfo(target) == QFileInfo(path);
            if (!sameFile) {
                if (QFileInfo::exists(target) || !QFile::rename(path, target))
                    continue;
                path = target;
            }
        }
        const QString listed = listing.value(name).version();
        if (reportedUndecodable.value(path) == listed)
            continue;
        const qint64 started = clock.nsecsElapsed();
        QByteArray bytes;
        FileState read;
        if (!readFile(path, &bytes, &read)) {
            changedFilesNs += clock.nsecsElapsed() - started;
            continue;
        }
        QString text;
        if (!TextEncoding::decode(QByteArray(bytes).replace("\r\n", "\n"), settings->fileencode,
                                  &text)) {
            changedFilesNs += clock.nsecsElapsed() - started;
            reportedUndecodable.insert(path, listed);
            if (hooks.undecodable)
                hooks.undecodable(path);
            continue;
        }
        const QString time = read.time();
        Note *note = collection->createNoteFromFile(title + QLatin1String("\n\n") + text, time);
        note->fileTitle = title;
        note->filemodify = time;
        remember(*note, read, &bytes);
        taken.insert(title.toLower());
        if (hooks.created)
            hooks.created(note);
        changedFilesNs += clock.nsecsElapsed() - started;
    }
}

void TextFolder::rewriteAll(bool includeTitle)
{
    for (Note *note : collection->notes()) {
        note->includeTitle = includeTitle;
        if (note->fileMode && !note->deleted)
            report(*note, syncFile(*note, 2));
    }
}

QString TextFolder::titleChanging(Note &note, const QString &newTitle)
{
    if (note.deleted || note.folder.isEmpty())
        return newTitle;
    // The old file goes first, so that a title whose file name is the same
    // (a/b and a%2Fb) keeps its file.
    if (!note.fileTitle.isEmpty())
        QFile::remove(fileName(note));
    return freeFileTitle(note.folder, newTitle);
}

void TextFolder::titleChanged(Note &note)
{
    if (!note.deleted)
        reconcile(note, 1);
}

void TextFolder::noteCreated(Note &note)
{
    if (note.content.isEmpty()) {
        note.filePending = true;
        return;
    }
    note.fileTitle = freeFileTitle(note.folder, note.title);
    reconcile(note, 1);
}

void TextFolder::takeSettings(Note &note) const
{
    note.fileMode = settings->filedatabase && !resolved.isEmpty();
    note.folder = resolved;
    note.encoding = settings->fileencode;
    note.includeTitle = settings->fileincludetitle;
}

void TextFolder::restored(Note &note)
{
    takeSettings(note);
    if (note.deleted || !note.fileMode || note.title.isEmpty())
        return;
    note.fileTitle = freeFileTitle(note.folder, note.title);
    reconcile(note, 1);
}

void TextFolder::replacedElsewhere(Note &note)
{
    if (!isActive())
        return;
    takeSettings(note);
    if (note.deleted) {
        noteTrashed(note);
        return;
    }
    if (note.title.isEmpty())
        return;
    if (note.fileTitle.isEmpty())
        note.fileTitle = freeFileTitle(note.folder, note.title);
    note.filePending = false;
    report(note, syncFile(note, 2));
}

void TextFolder::noteTrashed(Note &note)
{
    if (!note.fileTitle.isEmpty() && !note.folder.isEmpty())
        QFile::remove(fileName(note));
}
