/*
 * Tests writeFileAtomically. A second write must replace the whole file and leave it unreadable by
 * group and others. A missing folder must fail with the system's message. A write cut short by a
 * file-size limit must report EFBIG and keep the old contents, with no stray temporary file.
 */
#include "atomicfile.h"

#include "testmain.h"
#include <QDir>
#include <QTemporaryDir>

#include <QtTest>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/resource.h>
#endif

class TestAtomicFile : public QObject
{
    Q_OBJECT

private slots:
    void replacesWholeFile();
    void shortWriteReportsTheCause();
};

void TestAtomicFile::replacesWholeFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("notes.xml");
    QString error;
    QVERIFY(writeFileAtomically(path, "first", &error));
    QVERIFY(writeFileAtomically(path, "second", &error));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("second"));
    QCOMPARE(file.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
             QFileDevice::Permissions());

    QVERIFY(!writeFileAtomically(dir.filePath("missing/notes.xml"), "x", &error));
    QCOMPARE(error, QString("No such file or directory"));
}

void TestAtomicFile::shortWriteReportsTheCause()
{
#ifdef Q_OS_UNIX
    // A file-size limit cuts the write short, as a full disk does; the
    // reason must come through, not "Unknown error".
    QTemporaryDir dir;
    const QString path = dir.filePath("notes.xml");
    QVERIFY(writeFileAtomically(path, "old contents"));

    // Without this, SIGXFSZ would kill the process when the limit is exceeded; ignoring it makes
    // the write fail with EFBIG instead.
    void (*previous)(int) = std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved {};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    // 10000 bytes is far below the 200000-byte write, so the write stops partway.
    small.rlim_cur = 10000;
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
    QString error;
    const bool ok = writeFileAtomically(path, QByteArray(200000, 'x'), &error);
    // The limit and the signal are restored before any check, because a failing QCOMPARE returns
    // early and would leave them in place.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);

    QVERIFY(!ok);
    QCOMPARE(error, QString::fromLocal8Bit(std::strerror(EFBIG)));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("old contents"));
    // QDir::Hidden is included so that a dot-named temporary file would also show up.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList {"notes.xml"});
#else
    QSKIP("needs a file-size limit");
#endif
}

VN_TEST_MAIN(TestAtomicFile)
#include "tst_atomicfile.moc"
