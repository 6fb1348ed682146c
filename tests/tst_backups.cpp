// The automatic copies of the note database: one a day, pruned to the
// newest 14, owner-only; and a plain file copy.
#include "backups.h"

#include "testmain.h"
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <QtTest>

namespace {

bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // True only when the file opened and every byte was written.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
        file.write(bytes) == bytes.size();
}

QByteArray readBytes(const QString &path)
{
    QFile file(path);
    // A missing or unreadable file reads as empty.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Replaces the file the way every save does: a new file renamed over it.
bool replaceByRename(const QString &path, const QByteArray &bytes)
{
    const QString temp = path + ".new";
    // QFile::rename fails when the target exists, so the old file is removed first.
    return writeBytes(temp, bytes) && QFile::remove(path) && QFile::rename(temp, path);
}

} // namespace

class TestBackups : public QObject
{
    Q_OBJECT

private slots:
    void dailyCopyOncePerDay();
    void prunedToFourteen();
    void nothingToCopyWithoutDatabase();
    void symlinkedDatabaseIsCopied();
    void keepsOnlyOurFiles();
    void copyFileIsOwnerOnly();
};

void TestBackups::dailyCopyOncePerDay()
{
    QTemporaryDir dir;
    const QString db = dir.filePath("vantelnotesdata.xml");
    QVERIFY(writeBytes(db, "monday morning"));
    // 2 March 2026 gives the copy name vantelnotesdata-20260302.xml.
    const QDate monday(2026, 3, 2);
    QCOMPARE(Backups::makeDaily(dir.path(), db, monday), Backups::DailyResult::Made);
    const QString copy = Backups::folder(dir.path()) + "/vantelnotesdata-20260302.xml";
    QCOMPARE(readBytes(copy), QByteArray("monday morning"));
    // 0x0077 covers every group and other bit of QFileDevice::Permissions, so the folder must have
    // none of them.
    QCOMPARE(QFileInfo(Backups::folder(dir.path())).permissions() & 0x0077,
             QFileDevice::Permissions());
    QCOMPARE(QFile::permissions(copy) & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
             QFileDevice::Permissions());

    // Later saves that day leave the morning's copy alone.
    QVERIFY(replaceByRename(db, "monday evening"));
    QCOMPARE(Backups::makeDaily(dir.path(), db, monday), Backups::DailyResult::AlreadyMade);
    QCOMPARE(readBytes(copy), QByteArray("monday morning"));

    // The next day copies the file as it was last saved.
    QCOMPARE(Backups::makeDaily(dir.path(), db, monday.addDays(1)), Backups::DailyResult::Made);
    QCOMPARE(readBytes(Backups::folder(dir.path()) + "/vantelnotesdata-20260303.xml"),
             QByteArray("monday evening"));
    // Replacing the database after Tuesday's copy must leave that copy unchanged.
    QVERIFY(replaceByRename(db, "tuesday"));
    QCOMPARE(readBytes(Backups::folder(dir.path()) + "/vantelnotesdata-20260303.xml"),
             QByteArray("monday evening"));
}

void TestBackups::prunedToFourteen()
{
    QTemporaryDir dir;
    const QString db = dir.filePath("vantelnotesdata.xml");
    // Twenty daily copies run from 20 December to 8 January. Keeping 14 drops the first six, so
    // the oldest one left is first + 6 and the newest is first + 19.
    const QDate first(2026, 12, 20);
    // Across a year's end: the names sort by date.
    for (int day = 0; day < 20; ++day) {
        // On the first pass there is no database yet, so QFile::remove fails and writeBytes
        // creates the file directly.
        QVERIFY(replaceByRename(db, "day " + QByteArray::number(day)) || writeBytes(db, "day 0"));
        QCOMPARE(Backups::makeDaily(dir.path(), db, first.addDays(day)),
                 Backups::DailyResult::Made);
    }
    QStringList names = QDir(Backups::folder(dir.path())).entryList(QDir::Files, QDir::Name);
    QCOMPARE(names.size(), Backups::KeepDaily);
    QCOMPARE(names.first(), Backups::dailyFileName(first.addDays(6)));
    QCOMPARE(names.last(), Backups::dailyFileName(first.addDays(19)));
    QCOMPARE(readBytes(Backups::folder(dir.path()) + '/' + names.last()), QByteArray("day 19"));
}

void TestBackups::nothingToCopyWithoutDatabase()
{
    QTemporaryDir dir;
    QCOMPARE(Backups::makeDaily(dir.path(), dir.filePath("vantelnotesdata.xml"), QDate(2026, 1, 1)),
             Backups::DailyResult::NothingToCopy);
    // Nothing to copy also means no backups folder gets made.
    QVERIFY(!QFileInfo::exists(Backups::folder(dir.path())));
}

void TestBackups::symlinkedDatabaseIsCopied()
{
    QTemporaryDir dir;
    const QString real = dir.filePath("elsewhere.xml");
    const QString db = dir.filePath("vantelnotesdata.xml");
    QVERIFY(writeBytes(real, "before"));
    QVERIFY(QFile::link(real, db));
    QCOMPARE(Backups::makeDaily(dir.path(), db, QDate(2026, 5, 1)), Backups::DailyResult::Made);
    const QString copy =
        Backups::folder(dir.path()) + '/' + Backups::dailyFileName(QDate(2026, 5, 1));
    // The copy must hold the target's bytes rather than be a link, so changing the target
    // afterwards leaves the copy at "before".
    QVERIFY(!QFileInfo(copy).isSymLink());
    QVERIFY(writeBytes(real, "after"));
    QCOMPARE(readBytes(copy), QByteArray("before"));
}

void TestBackups::keepsOnlyOurFiles()
{
    QTemporaryDir dir;
    QVERIFY(Backups::ensureFolder(dir.path()));
    const QDir folder(Backups::folder(dir.path()));
    QVERIFY(writeBytes(folder.filePath("my-notes.xml"), "mine"));
    // The date in this name has one digit too few, so it must not be treated as a daily copy.
    QVERIFY(writeBytes(folder.filePath("vantelnotesdata-2026010.xml"), "not ours"));
    for (int i = 0; i < 16; ++i) {
        const QDateTime when(QDate(2026, 1, 1).addDays(i), QTime(12, 0));
        QVERIFY(writeBytes(folder.filePath(Backups::beforeRestoreFileName(when)), "r"));
        QVERIFY(writeBytes(folder.filePath(Backups::dailyFileName(when.date())), "d"));
    }
    // With 16 daily copies and a keep count of 3, 13 are removed; the return value is the number
    // of files pruned.
    QCOMPARE(Backups::pruneDaily(dir.path(), 3), 13);
    // Before-restore copies are pruned with their own keep count; 2 of the 16 go.
    QCOMPARE(Backups::pruneBeforeRestore(dir.path()), 2);
    QVERIFY(folder.exists("my-notes.xml"));
    QVERIFY(folder.exists("vantelnotesdata-2026010.xml"));
    // Every automatic copy is listed for the restore dialog.
    QCOMPARE(Backups::list(dir.path()).size(), 3 + Backups::KeepBeforeRestore + 1);
}

void TestBackups::copyFileIsOwnerOnly()
{
    QTemporaryDir dir;
    // 9 MiB with a single different byte at the 5 MiB mark, so a copy that lost or repeated a
    // chunk would not compare equal.
    QByteArray big(9 << 20, 'x');
    big[5 << 20] = 'y';
    QVERIFY(writeBytes(dir.filePath("a"), big));
    // The source is readable by group and others, so the owner-only result shows that copyFile
    // does not carry those bits over.
    QFile::setPermissions(dir.filePath("a"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup |
                              QFile::ReadOther);
    QString error;
    QVERIFY(Backups::copyFile(dir.filePath("a"), dir.filePath("b"), &error));
    QCOMPARE(readBytes(dir.filePath("b")), big);
    QCOMPARE(QFile::permissions(dir.filePath("b")) & (QFile::ReadGroup | QFile::ReadOther),
             QFileDevice::Permissions());
    QVERIFY(!Backups::copyFile(dir.filePath("missing"), dir.filePath("c"), &error));
    QVERIFY(!error.isEmpty());
    // A failed copy leaves no destination file behind.
    QVERIFY(!QFileInfo::exists(dir.filePath("c")));
}

VN_TEST_MAIN(TestBackups)
#include "tst_backups.moc"
