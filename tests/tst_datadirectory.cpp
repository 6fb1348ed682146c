/*
 * Tests for the choice of data folder. The tests check which base folder is used (the program
 * folder or home) under the Windows and Home rules, and whether a ".VantelNotes" folder sits
 * beside the program. They check the parent name kept for the settings and what happens when
 * resolve runs on a Settings object. They also check the cause text that problem returns for a
 * path that cannot hold data. Every test works inside a QTemporaryDir, so nothing outside that
 * temporary tree is created.
 */
#include "datadirectory.h"
#include "settings.h"

#include "testmain.h"
#include <QTemporaryDir>

#include <QtTest>

class TestDataDirectory : public QObject
{
    Q_OBJECT

private slots:
    void baseFolder_data();
    void baseFolder();
    void parentName_data();
    void parentName();
    void resolveCreatesOwnerOnlyFolderOnce();
    void problemNamesTheCause_data();
    void problemNamesTheCause();
};

void TestDataDirectory::baseFolder_data()
{
    QTest::addColumn<QString>("programDir"); // relative to a temporary root
    QTest::addColumn<bool>("dataBeside");
    QTest::addColumn<int>("rule");
    QTest::addColumn<bool>("expectHome");

    // The rule is passed in as an argument, so both platform behaviours are tested on any host.
    const int win = int(DataDirectory::Rule::Windows);
    const int home = int(DataDirectory::Rule::Home);
    // Under the Windows rule, a program folder under "Program Files" in any letter case uses home
    // unless data sits beside it; any other program folder is used directly.
    QTest::newRow("win: program files, none beside") << "Program Files/VN" << false << win << true;
    QTest::newRow("win: any case") << "PROGRAM FILES (x86)/VN" << false << win << true;
    QTest::newRow("win: program files, beside wins") << "Program Files/VN" << true << win << false;
    QTest::newRow("win: elsewhere") << "tools/VN" << false << win << false;
    // Under the Home rule, the program folder is used only when a ".VantelNotes" folder sits
    // beside the program.
    QTest::newRow("linux: build tree") << "build/src/app" << false << home << true;
    QTest::newRow("linux: portable") << "usb/VantelNotes" << true << home << false;
}

void TestDataDirectory::baseFolder()
{
    QFETCH(QString, programDir);
    QFETCH(bool, dataBeside);
    QFETCH(int, rule);
    QFETCH(bool, expectHome);
    QTemporaryDir root;
    const QString program = root.filePath(programDir);
    const QString homeDir = root.filePath("home");
    QVERIFY(QDir().mkpath(program));
    // A ".VantelNotes" folder inside the program folder is what counts as data beside the program.
    if (dataBeside)
        QVERIFY(QDir(program).mkdir(".VantelNotes"));
    QCOMPARE(DataDirectory::baseFolder(program, homeDir, DataDirectory::Rule(rule)),
             expectHome ? homeDir : program);
}

void TestDataDirectory::parentName_data()
{
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("expected");
    // Trailing "VantelNotes" parts are dropped, however many there are, and only an exact-case
    // match is dropped; when nothing is left above them, the name is empty.
    QTest::newRow("plain") << "/opt/Apps"
                           << "Apps";
    QTest::newRow("one VantelNotes") << "/opt/Apps/VantelNotes"
                                     << "Apps";
    QTest::newRow("nested VantelNotes") << "/x/Apps/VantelNotes/VantelNotes"
                                        << "Apps";
    QTest::newRow("case-sensitive") << "/x/Apps/vantelnotes"
                                    << "vantelnotes";
    QTest::newRow("up to the root") << "/VantelNotes"
                                    << "";
}

void TestDataDirectory::parentName()
{
    QFETCH(QString, base);
    QFETCH(QString, expected);
    QCOMPARE(DataDirectory::parentName(base), expected);
}

void TestDataDirectory::resolveCreatesOwnerOnlyFolderOnce()
{
    QTemporaryDir root;
    const QString program = root.filePath("Apps/VantelNotes");
    QVERIFY(QDir().mkpath(program));
    QVERIFY(QDir(program).mkdir(".VantelNotes"));
    const QString homeDir = root.filePath("home");
    QVERIFY(QDir().mkpath(homeDir));

    // With data beside the program, resolve returns that folder and records the program folder and
    // the parent name "Apps" in the settings.
    Settings portable;
    QCOMPARE(DataDirectory::resolve(&portable, program, homeDir, DataDirectory::Rule::Home),
             program + "/.VantelNotes");
    QCOMPARE(portable.programDir, program);
    QCOMPARE(portable.parentName, QString("Apps"));

    Settings s;
    // The "bin" folder is never created and has no data beside it, so resolve falls back to home.
    const QString elsewhere = root.filePath("bin");
    const QString expected = homeDir + "/.VantelNotes";
    QCOMPARE(DataDirectory::resolve(&s, elsewhere, homeDir, DataDirectory::Rule::Home), expected);
    QVERIFY(QFileInfo(expected).isDir());
    // The created folder must give neither group nor others read or execute permission.
    QCOMPARE(QFile::permissions(expected) &
                 (QFile::ReadGroup | QFile::ReadOther | QFile::ExeGroup | QFile::ExeOther),
             QFile::Permissions());
    QCOMPARE(s.dataDir, expected);

    // Cached: another program folder no longer matters.
    QCOMPARE(DataDirectory::resolve(&s, program, homeDir, DataDirectory::Rule::Home), expected);
    QCOMPARE(dataDirectory(&s), expected);
}

void TestDataDirectory::problemNamesTheCause_data()
{
    // problem returns an empty string when the path is usable and otherwise the cause as text.
    QTest::addColumn<QString>("relative"); // under a temporary root holding a file "file"
    QTest::addColumn<QString>("cause");
    // An empty cause means the folder exists afterwards, because the next check requires isDir to
    // match an empty cause.
    QTest::newRow("usable, made on the way") << "data"
                                             << "";
    QTest::newRow("parent missing") << "missing/data"
                                    << "No such file or directory";
    QTest::newRow("parent is a file") << "file/data"
                                      << "Not a directory";
    QTest::newRow("a file in its place") << "file"
                                         << "It is not a folder";
}

void TestDataDirectory::problemNamesTheCause()
{
    QFETCH(QString, relative);
    QFETCH(QString, cause);
    QTemporaryDir root;
    QFile file(root.filePath("file"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    const QString path = root.filePath(relative);
    QCOMPARE(DataDirectory::problem(path), cause);
    QCOMPARE(QFileInfo(path).isDir(), cause.isEmpty());
    // The probe leaves nothing behind.
    if (cause.isEmpty())
        QCOMPARE(QDir(path).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList());
}

VN_TEST_MAIN(TestDataDirectory)
#include "tst_datadirectory.moc"
