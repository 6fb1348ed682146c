/*
 * Tests the single-instance machinery at two levels. Slots from commandLine through
 * desktopEntryActions call the parser, the wire encoding, the socket-place choice, InstanceServer
 * and LocalInstanceGuard directly in this process. Slots from twoUsersEachGetTheirOwnWindow on
 * launch the built program through startProgram, each with a fresh temporary home, and talk to it
 * over that home's socket. The helpers in the anonymous namespace do the following: read the notes
 * file back, build raw frames the encoder would refuse, fake a socket file with no listener, poll
 * until an instance answers, and stop processes. Each process-level test ends by stopping
 * everything it started.
 */
#include "commandline.h"
#include "localinstance.h"
#include "notecollection.h"
#include "notedatabase.h"
#include "settings.h"
#include "simplelineedit.h"
#include "simplenote.h"

#include "programrun.h"
#include "testmain.h"
#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QtEndian>

#include <QtTest>

#include <atomic>
#include <csignal>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

// QTest::addColumn and QFETCH need these types registered with the meta-type system; without the
// two declarations the data tables holding Action and Decoded values would not compile.
Q_DECLARE_METATYPE(InstanceRequest::Action)
Q_DECLARE_METATYPE(InstanceProtocol::Decoded)

namespace {

using VnTest::instanceSocketPath;
using VnTest::notesFile;
using VnTest::startProgram;

// The texts of the notes in the user's notes file, in file order.
QStringList noteTexts(const QString &home)
{
    DatabaseContent content;
    // Any read result other than Ok, including a notes file that was never written, yields an
    // empty list, so tests can compare against an empty list or poll until a text appears.
    if (readDatabaseFile(notesFile(home), NoteFileSettings(), &content) != DatabaseReadResult::Ok)
        return {};
    QStringList texts;
    for (const auto &note : content.notes)
        texts << note->content;
    return texts;
}

// Prepends the 4-byte big-endian length by hand so rows can frame payloads that encode() would
// never produce; for the 7-byte "garbage" the head is 00 00 00 07.
QByteArray frame(const QByteArray &payload)
{
    QByteArray head(4, '\0');
    qToBigEndian<quint32>(quint32(payload.size()), head.data());
    return head + payload;
}

// Serialises the fields in the order magic, version, action, text, so rows can pick any magic,
// version or action value, including ones encode() refuses.
QByteArray payload(quint32 magic, quint16 version, quint8 action, const QString &text)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    // Pinning the stream version fixes how the QString is laid out, whatever Qt the tests are
    // built against.
    out.setVersion(QDataStream::Qt_5_15);
    out << magic << version << action << text;
    return bytes;
}

// A socket file that nothing listens on, as a killed instance leaves it.
bool makeStaleSocket(const QString &path)
{
    // Binding a Unix stream socket creates its file; closing the descriptor without listen()
    // leaves that file with nothing behind it, so a later connect is refused.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(path);
    // qstrncpy always NUL-terminates and cuts the name to fit sun_path, so a longer path would
    // bind a shorter name; the exists() check below then returns false.
    qstrncpy(address.sun_path, name.constData(), sizeof address.sun_path);
    const bool ok = ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    ::close(fd);
    // Success needs both the bind and a file at exactly the requested path.
    return ok && QFileInfo::exists(path);
}

// Waits until the user's instance (just started, perhaps) answers on its
// socket.
bool instanceAnswers(const QString &home)
{
    QElapsedTimer clock;
    clock.start();
    // Retries for up to 30 seconds because a just-launched program may not be listening yet; each
    // try sends a default request and waits up to 20 seconds for the reply byte.
    while (clock.elapsed() < 30000) {
        InstanceReply reply;
        if (sendRequest(instanceSocketPath(home), InstanceRequest(), &reply, 20000) ==
            SendResult::Delivered)
            return reply == InstanceReply::Done;
        // Any other SendResult, such as no instance yet, leads to another try after 50 ms of event
        // processing.
        QTest::qWait(50);
    }
    return false;
}

QStringList outputLines(QProcess &process)
{
    // Reading drains the buffer, so a second call sees only later output; SkipEmptyParts drops the
    // empty entry a trailing newline would add.
    return QString::fromUtf8(process.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
}

// The instance that answers on the user's socket: its process id, as the
// socket tells it.
qint64 instancePid(const QString &home)
{
    QLocalSocket socket;
    // SO_PEERCRED on the connected client socket reports the process on the listening end, so the
    // pid belongs to whatever process serves the socket, whoever launched it.
    socket.connectToServer(instanceSocketPath(home));
    // Returns 0 when the connection or the query fails; stopInstance treats any pid of 0 or less
    // as failure.
    if (!socket.waitForConnected(10000))
        return 0;
    // Zero-initialised so no stale bytes are read if the call fills less than the whole struct.
    ucred peer {};
    socklen_t size = sizeof peer;
    if (::getsockopt(int(socket.socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0)
        return 0;
    return peer.pid;
}

// Ends an instance that no test started itself (a start launched it).
bool stopInstance(const QString &home)
{
    // Signals by pid because the instance may have been launched by a capturing start rather than
    // by a QProcess this test owns.
    const qint64 pid = instancePid(home);
    if (pid <= 0 || ::kill(pid_t(pid), SIGTERM) != 0)
        return false;
    // It removes its socket last, once the notes are saved.
    QElapsedTimer clock;
    clock.start();
    // Polls the socket file, not the pid, for up to a minute, so a true result means the notes
    // file can be read right away.
    while (QFileInfo::exists(instanceSocketPath(home)) && clock.elapsed() < 60000)
        QTest::qWait(50);
    return !QFileInfo::exists(instanceSocketPath(home));
}

void stopProgram(QProcess &process)
{
    // A process that never started or has already ended is left alone.
    if (process.state() != QProcess::NotRunning) {
        // SIGTERM first lets the program save and remove its socket; SIGKILL follows only after 30
        // seconds, and the last wait reaps the process either way.
        process.terminate();
        if (!process.waitForFinished(30000))
            process.kill();
        process.waitForFinished(10000);
    }
}

} // namespace

// Each slot with a _data partner runs once per row of its table; the slots before
// twoUsersEachGetTheirOwnWindow work inside this process, and those from it on start separate
// program processes.
class TestInstance : public QObject
{
    Q_OBJECT

private slots:
    void commandLine_data();
    void commandLine();
    void standardInputText_data();
    void standardInputText();
    void protocolRoundTrip_data();
    void protocolRoundTrip();
    void protocolRejects_data();
    void protocolRejects();
    void socketPlace_data();
    void socketPlace();
    void tempFolderMustBeOurs_data();
    void tempFolderMustBeOurs();
    void serverAnswers();
    void serverKeepsFewConnections();
    void captureAskedAgainIsNotAddedTwice_data();
    void captureAskedAgainIsNotAddedTwice();
    void serverHoldsRequestsUntilItHasAHandler();
    void clientFindsNoInstance();
    void endingInstanceLetsTheNextStartIn();
    void requestsActOnTheWindow();
    void desktopEntryActions();

    void twoUsersEachGetTheirOwnWindow();
    void secondStartHandsOverAndSaysSo_data();
    void secondStartHandsOverAndSaysSo();
    void switchAndThemeWordCombine_data();
    void switchAndThemeWordCombine();
    void staleSocketDoesNotBlock();
    void captureAddsExactlyOneNote_data();
    void captureAddsExactlyOneNote();
    void actionWithoutInstanceStartsOneAndEnds_data();
    void actionWithoutInstanceStartsOneAndEnds();
    void usageAndVersionNeedNoDisplay_data();
    void usageAndVersionNeedNoDisplay();
};

void TestInstance::commandLine_data()
{
    // Each row gives the arguments and whether standard input is a pipe, then the expected dark
    // and allow-multiple flags, action, text, whether the text must come from standard input, and
    // whether parsing must report an error.
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("piped");
    QTest::addColumn<bool>("dark");
    QTest::addColumn<bool>("multiple");
    QTest::addColumn<InstanceRequest::Action>("action");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("fromStdin");
    QTest::addColumn<bool>("fails");

    using A = InstanceRequest;
    // none is a null QString; commandLine checks null against empty separately, so rows expecting
    // no text use it and not "".
    const QString none;
    QTest::newRow("plain start") << QStringList() << false << false << false << A::Show << none
                                 << false << false;
    // These rows fix the parser's rules: the theme word matches in any case, the switch only in
    // exact case, and the two combine in either order.
    QTest::newRow("theme word, any case")
        << QStringList {"bLaCk"} << false << true << false << A::Show << none << false << false;
    QTest::newRow("theme word then switch") << QStringList {"black", "-allow_multiple"} << false
                                            << true << true << A::Show << none << false << false;
    QTest::newRow("switch then theme word") << QStringList {"-allow_multiple", "BLACK"} << false
                                            << true << true << A::Show << none << false << false;
    QTest::newRow("switch is case-sensitive") << QStringList {"-ALLOW_MULTIPLE"} << false << false
                                              << false << A::Show << none << false << false;
    QTest::newRow("show") << QStringList {"--show"} << false << false << false << A::Show << none
                          << false << false;
    QTest::newRow("new note") << QStringList {"--new-note"} << false << false << false << A::NewNote
                              << none << false << false;
    QTest::newRow("new note with text")
        << QStringList {"--new-note", "--text", "Buy milk"} << false << false << false << A::Capture
        << QString("Buy milk") << false << false;
    QTest::newRow("text first, joined form")
        << QStringList {"--text=Buy milk", "--new-note", "black"} << false << true << false
        << A::Capture << QString("Buy milk") << false << false;
    // --text alone is enough for a capture; --new-note is not needed.
    QTest::newRow("text alone means a new note")
        << QStringList {"--text", "x"} << false << false << false << A::Capture << QString("x")
        << false << false;
    // With "-" as the value the action stays NewNote and textFromStdin is set; the capture is
    // decided only once standard input is read, as standardInputText shows.
    QTest::newRow("text from standard input")
        << QStringList {"--new-note", "--text", "-"} << false << false << false << A::NewNote
        << none << true << false;
    QTest::newRow("text piped in") << QStringList {"--new-note"} << true << false << false
                                   << A::NewNote << none << true << false;
    // A pipe only matters when a new note was asked for; a plain start ignores it and does not
    // read standard input.
    QTest::newRow("piped, but a plain start")
        << QStringList() << true << false << false << A::Show << none << false << false;
    QTest::newRow("search words") << QStringList {"--search", "shopping", "list"} << false << false
                                  << false << A::Search << QString("shopping list") << false
                                  << false;
    // Search words stop at the first switch, so -allow_multiple still sets its flag and only
    // "black" becomes the text; dark stays false, so a word in the search is not taken as the
    // theme word.
    QTest::newRow("search words end at a switch")
        << QStringList {"--search", "black", "-allow_multiple"} << false << false << true
        << A::Search << QString("black") << false << false;
    // With no words the text stays null rather than empty.
    QTest::newRow("search without words") << QStringList {"--search"} << false << false << false
                                          << A::Search << none << false << false;
    // The error rows cover two actions, --text with no value, whitespace-only text, and --text
    // together with --search; for these only the presence of an error is compared.
    QTest::newRow("two actions") << QStringList {"--show", "--search"} << false << false << false
                                 << A::Search << none << false << true;
    QTest::newRow("text without a value") << QStringList {"--new-note", "--text"} << false << false
                                          << false << A::NewNote << none << false << true;
    QTest::newRow("blank text") << QStringList {"--new-note", "--text", " \n "} << false << false
                                << false << A::NewNote << none << false << true;
    QTest::newRow("text with search") << QStringList {"--search", "--text", "y"} << false << false
                                      << false << A::Search << none << false << true;
    // An unknown word does not fail parsing; it is collected in ignored, which commandLine checks
    // for "hello".
    QTest::newRow("unknown word is ignored")
        << QStringList {"hello"} << false << false << false << A::Show << none << false << false;
}

void TestInstance::commandLine()
{
    QFETCH(QStringList, args);
    QFETCH(bool, piped);
    QFETCH(bool, dark);
    QFETCH(bool, multiple);
    QFETCH(InstanceRequest::Action, action);
    QFETCH(QString, text);
    QFETCH(bool, fromStdin);
    QFETCH(bool, fails);

    const CommandLine c = CommandLine::parse(args, piped);
    // An error is shown by a non-empty error string; after a failure the other fields are not
    // compared, since the rows give placeholders for them.
    QCOMPARE(!c.error.isEmpty(), fails);
    if (fails)
        return;
    QCOMPARE(c.dark, dark);
    QCOMPARE(c.allowMultiple, multiple);
    QCOMPARE(c.request.action, action);
    QCOMPARE(c.request.text, text);
    // QString equality treats null and empty as equal, so null-ness is compared separately.
    QCOMPARE(c.request.text.isNull(), text.isNull());
    QCOMPARE(c.textFromStdin, fromStdin);
    // Only the word "hello" is checked: it must be in ignored exactly when it was given.
    QCOMPARE(c.ignored.contains("hello"), args.contains("hello"));
}

void TestInstance::standardInputText_data()
{
    QTest::addColumn<QStringList>("args");
    // input is the bytes read from standard input and tooLong says whether reading hit the size
    // limit; takeStdinText gets both.
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<bool>("tooLong");
    QTest::addColumn<InstanceRequest::Action>("action");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("fails");

    const QStringList piped {"--new-note"};
    const QStringList asked {"--new-note", "--text", "-"};
    // The expected texts show that a trailing newline, CRLF included, is dropped, while inner
    // newlines are kept.
    QTest::newRow("piped lines") << piped << QByteArray("line one\nline two\n") << false
                                 << InstanceRequest::Capture << QString("line one\nline two")
                                 << false;
    QTest::newRow("asked, UTF-8") << asked << QByteArray("Gr\xc3\xbc\xc3\x9f\x65\r\n") << false
                                  << InstanceRequest::Capture << QString::fromUtf8("Grüße")
                                  << false;
    // A pipe that yields only a newline falls back to a plain new note without error, but "-"
    // asked for explicitly with empty input is an error.
    QTest::newRow("empty pipe: a plain new note")
        << piped << QByteArray("\n") << false << InstanceRequest::NewNote << QString() << false;
    QTest::newRow("asked but empty")
        << asked << QByteArray("") << false << InstanceRequest::NewNote << QString() << true;
    // The input here is one byte, so the failure comes from the tooLong flag and not from the size
    // of the bytes.
    QTest::newRow("too long") << asked << QByteArray("x") << true << InstanceRequest::NewNote
                              << QString() << true;
}

void TestInstance::standardInputText()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, input);
    QFETCH(bool, tooLong);
    QFETCH(InstanceRequest::Action, action);
    QFETCH(QString, text);
    QFETCH(bool, fails);

    // Parsed as piped, so both the implicit pipe rows and the "--text -" rows reach the
    // standard-input path.
    CommandLine c = CommandLine::parse(args, true);
    QVERIFY(c.textFromStdin);
    // takeStdinText returns true on success and leaves failure in error; the test checks that the
    // two agree.
    QCOMPARE(c.takeStdinText(input, tooLong), !fails);
    QCOMPARE(!c.error.isEmpty(), fails);
    if (fails)
        return;
    QCOMPARE(c.request.action, action);
    QCOMPARE(c.request.text, text);
}

void TestInstance::protocolRoundTrip_data()
{
    QTest::addColumn<InstanceRequest::Action>("action");
    QTest::addColumn<QString>("text");

    QTest::newRow("show") << InstanceRequest::Show << QString();
    QTest::newRow("new note") << InstanceRequest::NewNote << QString();
    // Null and empty search texts are separate rows because the round trip must keep null-ness,
    // which protocolRoundTrip checks.
    QTest::newRow("search, keep the box's text") << InstanceRequest::Search << QString();
    QTest::newRow("search, empty words") << InstanceRequest::Search << QString("");
    QTest::newRow("search words") << InstanceRequest::Search << QString("two words");
    QTest::newRow("capture, lines and emoji")
        << InstanceRequest::Capture << QString::fromUtf8("Title \xf0\x9f\x93\x9d\n\tbody\r\n");
    // A text of exactly MaxTextBytes characters checks that the limit itself still encodes and
    // decodes.
    QTest::newRow("capture, the longest text")
        << InstanceRequest::Capture << QString(InstanceRequest::MaxTextBytes, QLatin1Char('x'));
}

void TestInstance::protocolRoundTrip()
{
    QFETCH(InstanceRequest::Action, action);
    QFETCH(QString, text);
    InstanceRequest sent;
    sent.action = action;
    sent.text = text;
    if (action == InstanceRequest::Capture)
        sent.id = QByteArray::fromHex("00112233445566778899aabbccddeeff");
    const QByteArray bytes = InstanceProtocol::encode(sent);

    InstanceRequest got;
    qint64 size = 0;
    // decode reports through size how many bytes the frame used; here that must be the whole
    // encoding.
    QCOMPARE(InstanceProtocol::decode(bytes, &got, &size), InstanceProtocol::Decoded::Ok);
    QCOMPARE(size, qint64(bytes.size()));
    QCOMPARE(got.action, action);
    QCOMPARE(got.text, text);
    QCOMPARE(got.text.isNull(), text.isNull());
    QCOMPARE(got.id, sent.id);
    // Whatever follows the frame belongs to the next one.
    QCOMPARE(InstanceProtocol::decode(bytes + "extra", &got), InstanceProtocol::Decoded::Ok);

    // Older starts send the first version: still understood, without an id.
    if (text.size() < 1000) {
        InstanceRequest old;
        QCOMPARE(InstanceProtocol::decode(
                     InstanceProtocol::encode(sent, InstanceProtocol::FirstVersion), &old),
                 InstanceProtocol::Decoded::Ok);
        QCOMPARE(old.text, text);
        QCOMPARE(old.text.isNull(), text.isNull());
        // The id is empty after decoding the first version even though sent carries one on capture
        // rows.
        QVERIFY(old.id.isEmpty());
    }
}

void TestInstance::protocolRejects_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<InstanceProtocol::Decoded>("expected");

    using D = InstanceProtocol::Decoded;
    // Rows pair raw bytes with the expected Decoded result: Incomplete while more bytes could
    // still finish a frame, Malformed for what can never become valid, and UnsupportedVersion for
    // a version past what decode knows.
    const quint32 magic = InstanceProtocol::Magic;
    InstanceRequest capture;
    capture.action = InstanceRequest::Capture;
    capture.text = "Some text";
    const QByteArray whole = InstanceProtocol::encode(capture);
    QTest::newRow("nothing yet") << QByteArray() << D::Incomplete;
    // Three bytes cannot hold the 4-byte length, so decode must wait for more.
    QTest::newRow("part of the length") << whole.left(3) << D::Incomplete;
    QTest::newRow("part of the frame") << whole.left(whole.size() - 1) << D::Incomplete;
    QByteArray huge(4, '\0');
    // A header claiming one byte more than MaxPayload is Malformed from the header alone, with no
    // payload bytes following.
    qToBigEndian<quint32>(quint32(InstanceProtocol::MaxPayload) + 1, huge.data());
    QTest::newRow("length past the limit") << huge << D::Malformed;
    // A zero length is Malformed rather than an empty request.
    QTest::newRow("empty frame") << frame(QByteArray()) << D::Malformed;
    QTest::newRow("another magic") << frame(payload(0x12345678, 1, 1, QString())) << D::Malformed;
    QTest::newRow("a newer version")
        << InstanceProtocol::encode(capture, 3) << D::UnsupportedVersion;
    QByteArray past(4, '\0');
    // A bare header claiming twice MaxTextBytes is also rejected from the header alone, so this
    // cap applies before any payload arrives.
    qToBigEndian<quint32>(quint32(2 * InstanceRequest::MaxTextBytes), past.data());
    QTest::newRow("length past the longest capture") << past << D::Malformed;
    QTest::newRow("unknown action") << frame(payload(magic, 1, 9, QString())) << D::Malformed;
    // Whitespace-only capture text is Malformed on the wire, just as the parser refuses blank
    // text.
    QTest::newRow("capture without text") << frame(payload(magic, 1, 4, "  ")) << D::Malformed;
    // A byte left inside the frame after the text is Malformed, unlike bytes after the frame,
    // which protocolRoundTrip accepts.
    QTest::newRow("bytes after the request")
        << frame(payload(magic, 1, 1, QString()) + "x") << D::Malformed;
    // Chopping two bytes leaves a serialised string whose declared length runs past the frame's
    // end.
    QByteArray cut = payload(magic, 1, 4, "Some text");
    cut.chop(2);
    QTest::newRow("text cut short") << frame(cut) << D::Malformed;
}

void TestInstance::protocolRejects()
{
    QFETCH(QByteArray, bytes);
    QFETCH(InstanceProtocol::Decoded, expected);
    InstanceRequest request;
    // decode is called without a size pointer, so only the result is compared.
    QCOMPARE(InstanceProtocol::decode(bytes, &request), expected);
}

void TestInstance::socketPlace_data()
{
    // runtime says how socketPlace sets up the runtime folder, and expected says which folder the
    // socket must land in.
    QTest::addColumn<QString>("runtime"); // "private", "open", "link", "relative", "none"
    QTest::addColumn<bool>("longData");
    QTest::addColumn<QString>("expected"); // "runtime", "data", "temp"

    QTest::newRow("private runtime folder") << "private" << false << "runtime";
    QTest::newRow("runtime folder open to others") << "open" << false << "data";
    QTest::newRow("runtime folder is a link") << "link" << false << "data";
    QTest::newRow("relative runtime folder") << "relative" << false << "data";
    QTest::newRow("no runtime folder") << "none" << false << "data";
    // An extra 120-character level makes a socket path under the data folder too long, so only the
    // per-user folder under the temporary folder is left.
    QTest::newRow("data folder path too long") << "none" << true << "temp";
}

void TestInstance::socketPlace()
{
    QFETCH(QString, runtime);
    QFETCH(bool, longData);
    QFETCH(QString, expected);

    QTemporaryDir dir;
    const QString privateDir = dir.filePath("private");
    QDir().mkdir(privateDir);
    // Only this owner-only mode counts as private; the "open" case differs just by read and search
    // rights for others.
    QFile::setPermissions(privateDir,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // An empty runtimePath, as in the "none" rows, stands for no runtime folder at all.
    QString runtimePath;
    if (runtime == "private") {
        runtimePath = privateDir;
    } else if (runtime == "open") {
        runtimePath = dir.filePath("open");
        QDir().mkdir(runtimePath);
        QFile::setPermissions(runtimePath,
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                  QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                  QFileDevice::ExeOther);
    } else if (runtime == "link") {
        runtimePath = dir.filePath("link");
        // A symbolic link to a private folder is still refused, and the data folder is chosen.
        QVERIFY(QFile::link(privateDir, runtimePath));
    } else if (runtime == "relative") {
        // A relative path is passed as is, without creating it.
        runtimePath = "run";
    }
    QString dataDir = dir.filePath("data");
    if (longData)
        dataDir += "/" + QString(120, 'd');

    // instanceAddress chooses from the two paths alone; the test reads the socket's folder, the
    // lock path and the encoded length.
    const InstanceAddress address = instanceAddress(runtimePath, dataDir);
    QVERIFY2(address.error.isEmpty(), qPrintable(address.error));
    const QString folder = QFileInfo(address.socketPath).path();
    if (expected == "runtime")
        QCOMPARE(folder, privateDir);
    else if (expected == "data")
        QCOMPARE(folder, dataDir);
    else
        QCOMPARE(folder, QDir::tempPath() + QString("/vantelnotes-%1").arg(::getuid()));
    // The lock file sits beside the socket, with ".lock" appended to its name.
    QCOMPARE(address.lockPath, address.socketPath + ".lock");
    // Every chosen path must encode to fewer than 96 bytes, which keeps it below the size of
    // sun_path in sockaddr_un.
    QVERIFY(QFile::encodeName(address.socketPath).size() < 96);
}

void TestInstance::tempFolderMustBeOurs_data()
{
    // usable says whether a start may put its socket in what it finds there.
    QTest::addColumn<QString>("found"); // what is at the folder's path before the start
    QTest::addColumn<bool>("usable");
    QTest::newRow("nothing: made private") << "nothing" << true;
    QTest::newRow("our own private folder") << "private" << true;
    QTest::newRow("made by another user") << "other user" << false;
    QTest::newRow("open to others") << "open" << false;
    QTest::newRow("a link to a private folder") << "link" << false;
    QTest::newRow("a file") << "file" << false;
}

void TestInstance::tempFolderMustBeOurs()
{
    // Without a runtime folder and with a data folder too deep for a socket
    // address, the socket goes to a folder under the temporary folder,
    // which anyone may have made first.
    QFETCH(QString, found);
    QFETCH(bool, usable);
    QTemporaryDir temp;
    QTemporaryDir elsewhere;
    const QByteArray oldTemp = qgetenv("TMPDIR");
    // QDir::tempPath() follows TMPDIR on Unix, so pointing it at a fresh folder makes the per-user
    // folder private to this run; the scope guard restores or unsets the old value even when a
    // check returns early.
    qputenv("TMPDIR", QFile::encodeName(temp.path()));
    const auto restore = qScopeGuard([&oldTemp] {
        if (oldTemp.isNull())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", oldTemp);
    });
    // This is the folder the guard must choose, or refuse, since the test gives it no runtime
    // folder and a data folder that is too deep.
    const QString folder = temp.filePath(QString("vantelnotes-%1").arg(::getuid()));
    const QFileDevice::Permissions ownerOnly =
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
    if (found == "private" || found == "other user" || found == "open") {
        QVERIFY(QDir().mkdir(folder));
        // The open case also grants write to others, unlike socketPlace's open case.
        QVERIFY(QFile::setPermissions(folder,
                                      found == "open" ? ownerOnly | QFileDevice::ReadOther |
                                              QFileDevice::ExeOther | QFileDevice::WriteOther
                                                      : ownerOnly));
        if (found == "other user") {
            // Giving a folder to another user needs the superuser; for anyone else this row is
            // skipped.
            if (::getuid() != 0)
                QSKIP("only the superuser can give a folder to another user");
            QCOMPARE(::chown(QFile::encodeName(folder).constData(), 4242, 4242), 0);
        }
    } else if (found == "link") {
        // The link's target is owner-only itself, so the only reason to refuse it is that it is a
        // link.
        QVERIFY(QFile::setPermissions(elsewhere.path(), ownerOnly));
        QVERIFY(QFile::link(elsewhere.path(), folder));
    } else if (found == "file") {
        // Opening the file for writing creates an empty regular file where the folder should be.
        QFile file(folder);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }

    Settings settings;
    settings.dataDir = temp.filePath("data/" + QString(120, 'd'));
    const QByteArray oldRuntime = qgetenv("XDG_RUNTIME_DIR");
    // Clearing XDG_RUNTIME_DIR removes the runtime choice; it is put back right after start, but
    // only if it was set before.
    qunsetenv("XDG_RUNTIME_DIR");
    LocalInstanceGuard guard(&settings);
    const InstanceAddress address = guard.address();
    // A default request through start gives the outcome checked below: First when the folder is
    // usable, Unguarded otherwise.
    const InstanceGuard::Outcome outcome = guard.start(InstanceRequest());
    if (!oldRuntime.isNull())
        qputenv("XDG_RUNTIME_DIR", oldRuntime);

    if (usable) {
        QVERIFY2(address.error.isEmpty(), qPrintable(address.error));
        QCOMPARE(QFileInfo(address.socketPath).path(), folder);
        QCOMPARE(outcome, InstanceGuard::Outcome::First);
        const QFileInfo info(folder);
        QVERIFY(info.isDir() && !info.isSymLink());
        QCOMPARE(info.ownerId(), uint(::getuid()));
        // Qt reports the User bits for the current user, so masking them out leaves the owner and
        // other bits, which must be exactly owner-only.
        QCOMPARE(info.permissions() &
                     ~(QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser),
                 ownerOnly);
        return;
    }
    // A refused folder gives no socket path and an error that names the folder.
    QVERIFY(address.socketPath.isEmpty());
    QVERIFY2(address.error.contains(folder), qPrintable(address.error));
    // The program runs on, without the lock, and says why.
    QCOMPARE(outcome, InstanceGuard::Outcome::Unguarded);
    QVERIFY2(guard.message().contains(folder), qPrintable(guard.message()));
    // Nothing of ours went there.
    QCOMPARE(QDir(elsewhere.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             QStringList());
    // A file or a link has no folder contents to list; for the link, elsewhere was checked above
    // instead.
    if (found != "file" && found != "link")
        QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
}

void TestInstance::serverAnswers()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("socket");
    InstanceServer server;
    QVERIFY2(server.listen(path), qPrintable(server.errorString()));
    // Only the user may connect.
    QCOMPARE(QFileInfo(path).permissions() &
                 (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther |
                  QFileDevice::WriteOther),
             QFileDevice::Permissions());
    QList<InstanceRequest> seen;
    // The handler records each request and chooses the reply from its text, so the test can tell
    // which reply byte came from the handler.
    server.setHandler([&seen](const InstanceRequest &r) {
        seen << r;
        return r.text == "cannot save" ? InstanceReply::NotSaved : InstanceReply::Done;
    });

    // ask connects, writes each piece, and then waits up to 20 seconds for one reply byte; it
    // returns that byte as an int, or -1 if connecting or reading fails.
    const auto ask = [&path](const QList<QByteArray> &pieces) {
        QLocalSocket client;
        client.connectToServer(path);
        if (!client.waitForConnected(10000))
            return -1;
        for (const QByteArray &piece : pieces) {
            client.write(piece);
            client.flush();
            // Let the server see each piece on its own.
            QTest::qWait(20);
        }
        QElapsedTimer clock;
        clock.start();
        while (client.bytesAvailable() < 1 && clock.elapsed() < 20000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        char answer = -1;
        return client.getChar(&answer) ? int(answer) : -1;
    };

    InstanceRequest capture;
    capture.action = InstanceRequest::Capture;
    capture.text = "A captured note";
    const QByteArray bytes = InstanceProtocol::encode(capture);
    QCOMPARE(ask({bytes}), int(InstanceReply::Done));
    // Sent in pieces, split inside the length and inside the text.
    QCOMPARE(ask({bytes.left(2), bytes.mid(2, 9), bytes.mid(11)}), int(InstanceReply::Done));
    QCOMPARE(seen.size(), 2);
    QCOMPARE(seen.at(1).action, InstanceRequest::Capture);
    QCOMPARE(seen.at(1).text, QString("A captured note"));

    capture.text = "cannot save";
    // The handler returns NotSaved for this text, and the server passes that value back as the
    // reply byte.
    QCOMPARE(ask({InstanceProtocol::encode(capture)}), int(InstanceReply::NotSaved));
    // Version 7 and a garbage frame are answered by the server itself; seen grows only by the
    // NotSaved request, to 3.
    QCOMPARE(ask({InstanceProtocol::encode(capture, 7)}), int(InstanceReply::UnsupportedVersion));
    QCOMPARE(ask({frame("garbage")}), int(InstanceReply::Malformed));
    QCOMPARE(seen.size(), 3);
}

void TestInstance::serverKeepsFewConnections()
{
    // Clients that connect and say nothing: a few wait their turn, the
    // rest are closed at once.
    QTemporaryDir dir;
    const QString path = dir.filePath("socket");
    InstanceServer server;
    QVERIFY(server.listen(path));
    server.setHandler([](const InstanceRequest &) { return InstanceReply::Done; });
    std::vector<std::unique_ptr<QLocalSocket>> silent;
    // All MaxClients + 3 connections complete at the socket level; any closing of the extra ones
    // happens afterwards.
    for (int i = 0; i < InstanceServer::MaxClients + 3; ++i) {
        silent.push_back(std::make_unique<QLocalSocket>());
        silent.back()->connectToServer(path);
        QVERIFY(silent.back()->waitForConnected(10000));
    }
    const auto open = [&silent] {
        return int(std::count_if(silent.cbegin(), silent.cend(), [](const auto &c) {
            return c->state() == QLocalSocket::ConnectedState;
        }));
    };
    // Exactly MaxClients stay connected, and the server owns exactly one QLocalSocket child for
    // each of them.
    QTRY_COMPARE_WITH_TIMEOUT(open(), InstanceServer::MaxClients, 10000);
    QCOMPARE(server.findChildren<QLocalSocket *>().size(), InstanceServer::MaxClients);

    // One goes; a start is answered again.
    for (auto &c : silent) {
        if (c->state() == QLocalSocket::ConnectedState) {
            // Dropping one kept client must free its slot, so the child count falls to MaxClients
            // - 1.
            c->disconnectFromServer();
            break;
        }
    }
    QTRY_COMPARE_WITH_TIMEOUT(server.findChildren<QLocalSocket *>().size(),
                              InstanceServer::MaxClients - 1, 10000);
    QLocalSocket client;
    client.connectToServer(path);
    QVERIFY(client.waitForConnected(10000));
    // A new client's default request then gets its one-byte reply, so the freed slot is used
    // again.
    client.write(InstanceProtocol::encode(InstanceRequest()));
    QTRY_COMPARE_WITH_TIMEOUT(client.bytesAvailable(), qint64(1), 10000);
}

void TestInstance::captureAskedAgainIsNotAddedTwice_data()
{
    QTest::addColumn<bool>("instanceEnded");
    QTest::newRow("the instance is still running") << false;
    QTest::newRow("the instance ended after saving") << true;
}

void TestInstance::captureAskedAgainIsNotAddedTwice()
{
    // A start gives up waiting for the answer, but the instance saves the
    // note all the same. Running the same command again must not add it a
    // second time, whether that instance still runs or has ended.
    QFETCH(bool, instanceEnded);
    QTemporaryDir dir;
    // A private runtime folder given through XDG_RUNTIME_DIR puts the socket where every guard in
    // this test looks for it; the scope guard restores the variable afterwards.
    const QString runtime = dir.filePath("run");
    QVERIFY(QDir().mkdir(runtime));
    QVERIFY(QFile::setPermissions(
        runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    const QByteArray oldRuntime = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
    const auto restore = qScopeGuard([&oldRuntime] {
        if (oldRuntime.isNull())
            qunsetenv("XDG_RUNTIME_DIR");
        else
            qputenv("XDG_RUNTIME_DIR", oldRuntime);
    });
    Settings settings;
    settings.dataDir = dir.filePath("data");
    settings.configLoaded = true;
    QVERIFY(QDir().mkdir(settings.dataDir));

    auto instance = std::make_unique<LocalInstanceGuard>(&settings);
    // This guard becomes the instance, and the window attached to it is where handed-over captures
    // land, as the note counts below show.
    QCOMPARE(instance->start(InstanceRequest()), InstanceGuard::Outcome::First);
    auto window = std::make_unique<SimpleNote>(&settings);
    instance->attach(window.get());

    InstanceRequest capture;
    capture.action = InstanceRequest::Capture;
    capture.text = "Call the plumber";
    // A later start, on a thread of its own. The instance answers from this
    // thread's event loop, so while `served` is false it is busy.
    QString message;
    // Runs a second guard on its own thread with the given answer timeout and returns its outcome;
    // with served false the main thread sits in wait() without running its event loop, so the
    // instance cannot answer until that start has given up.
    const auto startElsewhere = [&](bool served, int answerTimeoutMs) -> InstanceGuard::Outcome {
        // Starts at -1, a value set only until the thread stores the real outcome.
        std::atomic<int> outcome {-1};
        QThread *thread = QThread::create([&] {
            // Each thread works on its own copy of the settings.
            Settings own = settings;
            LocalInstanceGuard guard(&own);
            guard.setAnswerTimeout(answerTimeoutMs);
            outcome = int(guard.start(capture));
            message = guard.message();
        });
        thread->start();
        QElapsedTimer clock;
        clock.start();
        // When served, the main thread turns its event loop in 20 ms slices until the thread ends,
        // for up to a minute, so the instance can reply.
        while (served && !thread->isFinished() && clock.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        thread->wait(60000);
        delete thread;
        return InstanceGuard::Outcome(outcome.load());
    };

    // The start gives up waiting...
    QCOMPARE(startElsewhere(false, 300), InstanceGuard::Outcome::Failed);
    QVERIFY2(message.contains("did not answer"), qPrintable(message));
    // ...and then the instance gets to the request and saves the note.
    QTRY_COMPARE_WITH_TIMEOUT(window->noteCollection()->size(), 1, 10000);
    QVERIFY(!window->isDatabaseDirty());

    if (instanceEnded) {
        // Both the window and the guard are destroyed before a new guard starts, so the new start
        // finds no instance and becomes First with the same capture.
        window.reset();
        instance.reset();
        // The next start is the instance itself and carries out its own
        // capture.
        instance = std::make_unique<LocalInstanceGuard>(&settings);
        QCOMPARE(instance->start(capture), InstanceGuard::Outcome::First);
        window = std::make_unique<SimpleNote>(&settings);
        instance->attach(window.get());
        QCOMPARE(window->noteCollection()->size(), 1);
        // Carrying out the same capture on the reloaded window answers Done, yet the count below
        // stays 1.
        QCOMPARE(instance->carryOut(window.get(), capture), InstanceReply::Done);
    } else {
        // While the instance still runs, repeating the capture is reported as an ordinary
        // hand-over with the usual line, but adds nothing.
        QCOMPARE(startElsewhere(true, 20000), InstanceGuard::Outcome::HandedOver);
        QCOMPARE(message, handOverLine(InstanceRequest::Capture));
    }
    QCOMPARE(window->noteCollection()->size(), 1);
    DatabaseContent content;
    // The file on disk also holds exactly one note, in both rows.
    QCOMPARE(
        readDatabaseFile(settings.dataDir + "/" + DatabaseFileName, NoteFileSettings(), &content),
        DatabaseReadResult::Ok);
    QCOMPARE(int(content.notes.size()), 1);

    // Once it is done, the same text captured again is a note of its own.
    QCOMPARE(startElsewhere(true, 20000), InstanceGuard::Outcome::HandedOver);
    QCOMPARE(window->noteCollection()->size(), 2);
}

void TestInstance::serverHoldsRequestsUntilItHasAHandler()
{
    // A start that hands over while the instance is still loading its
    // notes is answered once the window is there.
    QTemporaryDir dir;
    const QString path = dir.filePath("socket");
    InstanceServer server;
    QVERIFY(server.listen(path));
    QLocalSocket client;
    client.connectToServer(path);
    QVERIFY(client.waitForConnected(10000));
    client.write(InstanceProtocol::encode(InstanceRequest()));
    // One server-side socket means the frame has arrived; with no handler set, nothing is written
    // back even after 50 ms.
    QTRY_COMPARE_WITH_TIMEOUT(server.findChildren<QLocalSocket *>().size(), 1, 10000);
    QTest::qWait(50);
    QCOMPARE(client.bytesAvailable(), qint64(0));

    int handled = 0;
    // Setting the handler answers the held request, and it is handled exactly once.
    server.setHandler([&handled](const InstanceRequest &) {
        ++handled;
        return InstanceReply::Done;
    });
    QTRY_COMPARE_WITH_TIMEOUT(client.bytesAvailable(), qint64(1), 10000);
    QCOMPARE(handled, 1);
}

void TestInstance::clientFindsNoInstance()
{
    QTemporaryDir dir;
    InstanceReply reply;
    // A path with nothing at it and a socket file nobody listens on both give NoInstance.
    QCOMPARE(sendRequest(dir.filePath("nothing"), InstanceRequest(), &reply, 10000),
             SendResult::NoInstance);
    const QString stale = dir.filePath("stale");
    QVERIFY(makeStaleSocket(stale));
    QCOMPARE(sendRequest(stale, InstanceRequest(), &reply, 10000), SendResult::NoInstance);

    // Something listens there but never answers.
    QLocalServer silent;
    // A plain QLocalServer takes the connection but never reads or writes, so with a 300 ms
    // timeout the result is NoAnswer rather than NoInstance.
    QVERIFY(silent.listen(dir.filePath("silent")));
    QCOMPARE(sendRequest(dir.filePath("silent"), InstanceRequest(), &reply, 300),
             SendResult::NoAnswer);
}

void TestInstance::endingInstanceLetsTheNextStartIn()
{
    // A start that comes while the instance is quitting (its event loop
    // over, its notes being saved) is told so, and becomes the instance
    // once the old one has gone, instead of waiting for an answer.
    QTemporaryDir dir;
    Settings settings;
    settings.dataDir = dir.path();
    auto first = std::make_unique<LocalInstanceGuard>(&settings);
    QCOMPARE(first->start(InstanceRequest()), InstanceGuard::Outcome::First);

    std::atomic<int> outcome {-1};
    // The next start has its own settings pointing at the same data folder, so it uses the same
    // socket as the first guard.
    QThread *next = QThread::create([&outcome, &dir] {
        Settings own;
        own.dataDir = dir.path();
        LocalInstanceGuard guard(&own);
        outcome = int(guard.start(InstanceRequest()));
    });
    next->start();
    // It has connected and waits for an answer.
    QTRY_COMPARE_WITH_TIMEOUT(first->instanceServer()->findChildren<QLocalSocket *>().size(), 1,
                              10000);
    QElapsedTimer clock;
    // Timing starts before the first guard is destroyed, so the measured span covers both its
    // shutdown and the takeover.
    clock.start();
    first.reset();
    QVERIFY(next->wait(60000));
    delete next;
    // After the old guard is gone, the waiting start reports First, not a hand-over or a failure.
    QCOMPARE(outcome.load(), int(InstanceGuard::Outcome::First));
    // No time-out was waited out: those are 20 seconds.
    QVERIFY2(clock.elapsed() < 15000, qPrintable(QString::number(clock.elapsed())));
}

void TestInstance::requestsActOnTheWindow()
{
    QTemporaryDir dir;
    Settings settings;
    settings.dataDir = dir.path();
    SimpleNote window(&settings);
    // A current note exists first, so the capture below can be shown to leave the selection alone.
    window.noteCollection()->createNote("First note");
    Note *first = window.currentNote();
    QVERIFY(first);

    InstanceRequest request;
    // A default-constructed request makes the window visible.
    QCOMPARE(performRequest(&window, request), InstanceReply::Done);
    QVERIFY(window.isVisible());

    request.action = InstanceRequest::Capture;
    request.text = "Captured\nwithout a look";
    QCOMPARE(performRequest(&window, request), InstanceReply::Done);
    QCOMPARE(window.noteCollection()->size(), 2);
    // The window is left as it was, and the note is already on disk.
    QCOMPARE(window.currentNote(), first);
    QVERIFY(!window.isDatabaseDirty());
    DatabaseContent content;
    QCOMPARE(readDatabaseFile(dir.filePath(DatabaseFileName), NoteFileSettings(), &content),
             DatabaseReadResult::Ok);
    QCOMPARE(int(content.notes.size()), 2);

    request.action = InstanceRequest::Search;
    request.text = "without";
    QCOMPARE(performRequest(&window, request), InstanceReply::Done);
    // A search puts the words into the search box and selects all of them.
    QCOMPARE(window.searchBox()->text(), QString("without"));
    QCOMPARE(window.searchBox()->selectedText(), QString("without"));

    // The window is hidden first, so NewNote is seen to bring it back as well as add a third note.
    window.hide();
    request.action = InstanceRequest::NewNote;
    QCOMPARE(performRequest(&window, request), InstanceReply::Done);
    QVERIFY(window.isVisible());
    QCOMPARE(window.noteCollection()->size(), 3);
}

void TestInstance::desktopEntryActions()
{
    const QString path = QFINDTESTDATA("../resources/vantelnotes.desktop");
    QVERIFY(!path.isEmpty());
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly | QIODevice::Text));
    QMap<QString, QMap<QString, QString>> groups;
    QString group;
    // A minimal INI reader: a bracketed line starts a group, and each key=value line is stored
    // under it, split at the first '=' so values keep any later '='; lines before any group go
    // under the empty name.
    for (const QString &line : QString::fromUtf8(file.readAll()).split('\n')) {
        if (line.startsWith('[') && line.endsWith(']'))
            group = line.mid(1, line.size() - 2);
        else if (line.contains('='))
            groups[group][line.section('=', 0, 0)] = line.section('=', 1);
    }
    const QMap<QString, QString> entry = groups.value("Desktop Entry");
    // The window's class is the application name the program sets.
    QCOMPARE(entry.value("StartupWMClass"), QString("vantelnotes"));
    QCOMPARE(entry.value("Exec"), QString("vantelnotes"));
    // The Actions list must be exactly these two, in this order; SkipEmptyParts drops the empty
    // entry after a trailing ';'.
    QCOMPARE(entry.value("Actions").split(';', Qt::SkipEmptyParts),
             (QStringList {"new-note", "search"}));

    const QMap<QString, InstanceRequest::Action> expected {{"new-note", InstanceRequest::NewNote},
                                                           {"search", InstanceRequest::Search}};
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        const QMap<QString, QString> action = groups.value("Desktop Action " + it.key());
        QVERIFY(!action.value("Name").isEmpty());
        // Each action's Exec is split on spaces, the program name is checked and removed, and the
        // rest is parsed as the program would parse it; it must give no error and no ignored
        // words.
        QStringList exec = action.value("Exec").split(' ', Qt::SkipEmptyParts);
        QCOMPARE(exec.takeFirst(), QString("vantelnotes"));
        const CommandLine c = CommandLine::parse(exec);
        QVERIFY2(c.error.isEmpty() && c.ignored.isEmpty(), qPrintable(it.key()));
        QCOMPARE(c.request.action, it.value());
    }
}

void TestInstance::twoUsersEachGetTheirOwnWindow()
{
    QTemporaryDir alice;
    QTemporaryDir bob;
    QProcess first;
    QProcess second;
    // The two temporary homes stand for two users; each program must come up as an instance
    // answering on its own home's socket.
    QVERIFY(startProgram(first, alice.path(), {}));
    QVERIFY(instanceAnswers(alice.path()));
    QVERIFY(startProgram(second, bob.path(), {}));
    QVERIFY(instanceAnswers(bob.path()));
    QCOMPARE(first.state(), QProcess::Running);
    QCOMPARE(second.state(), QProcess::Running);

    // A later start of Bob's goes to Bob's instance only.
    QProcess capture;
    // The capture in Bob's home must exit 0, put exactly that note into Bob's file and leave
    // Alice's notes file unwritten.
    QVERIFY(startProgram(capture, bob.path(), {"--new-note", "--text", "Bob's note"}));
    QVERIFY(capture.waitForFinished(30000));
    QCOMPARE(capture.exitCode(), 0);
    QCOMPARE(noteTexts(bob.path()), QStringList {"Bob's note"});
    QVERIFY(!QFileInfo::exists(notesFile(alice.path())));

    stopProgram(first);
    stopProgram(second);
}

void TestInstance::secondStartHandsOverAndSaysSo_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<InstanceRequest::Action>("action");
    QTest::newRow("plain start") << QStringList() << InstanceRequest::Show;
    QTest::newRow("theme word") << QStringList {"black"} << InstanceRequest::Show;
    QTest::newRow("search") << QStringList {"--search", "milk"} << InstanceRequest::Search;
}

void TestInstance::secondStartHandsOverAndSaysSo()
{
    QFETCH(QStringList, args);
    QFETCH(InstanceRequest::Action, action);
    QTemporaryDir home;
    QProcess first;
    QVERIFY(startProgram(first, home.path(), {}));
    QVERIFY(instanceAnswers(home.path()));

    QProcess second;
    QElapsedTimer clock;
    // The timer covers the whole second run, from launch to exit.
    clock.start();
    QVERIFY(startProgram(second, home.path(), args));
    QVERIFY(second.waitForFinished(30000));
    const qint64 elapsed = clock.elapsed();
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);
    // The only output is the hand-over line for the expected action; the theme word still gives
    // Show.
    QCOMPARE(outputLines(second), QStringList {handOverLine(action)});
    QCOMPARE(first.state(), QProcess::Running);
    // It never waits on a time-out: those are 20 seconds and more.
    qInfo("hand-over took %lld ms", elapsed);
    QVERIFY2(elapsed < 15000, qPrintable(QString::number(elapsed)));

    stopProgram(first);
}

void TestInstance::switchAndThemeWordCombine_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::newRow("switch first") << QStringList {"-allow_multiple", "black"};
    QTest::newRow("theme word first") << QStringList {"BLACK", "-allow_multiple"};
}

void TestInstance::switchAndThemeWordCombine()
{
    // Both words together start a second, dark instance beside the
    // running one instead of handing over.
    QFETCH(QStringList, args);
    QTemporaryDir home;
    QProcess first;
    QVERIFY(startProgram(first, home.path(), {}));
    QVERIFY(instanceAnswers(home.path()));

    QProcess second;
    // The capture words are added so the second process can be seen working on its own: the note
    // shows up in the shared notes file while that process keeps running and prints nothing.
    QVERIFY(startProgram(second, home.path(),
                         args + QStringList {"--new-note", "--text", "Made by the second"}));
    // The second instance adds the note itself, and keeps running.
    QTRY_VERIFY_WITH_TIMEOUT(noteTexts(home.path()).contains("Made by the second"), 30000);
    QCOMPARE(second.state(), QProcess::Running);
    QCOMPARE(second.readAllStandardOutput(), QByteArray());

    stopProgram(second);
    stopProgram(first);
}

void TestInstance::staleSocketDoesNotBlock()
{
    QTemporaryDir home;
    QProcess killed;
    QVERIFY(startProgram(killed, home.path(), {}));
    QVERIFY(instanceAnswers(home.path()));
    ::kill(pid_t(killed.processId()), SIGKILL);
    QVERIFY(killed.waitForFinished(30000));
    QVERIFY(QFileInfo::exists(instanceSocketPath(home.path())));

    QProcess next;
    // The next start must treat that leftover file as stale and become the instance itself.
    QVERIFY(startProgram(next, home.path(), {}));
    QVERIFY(instanceAnswers(home.path()));
    QCOMPARE(next.state(), QProcess::Running);

    QProcess third;
    // A third plain start finds next answering, hands over and exits 0, and next keeps running.
    QVERIFY(startProgram(third, home.path(), {}));
    QVERIFY(third.waitForFinished(30000));
    QCOMPARE(third.exitCode(), 0);
    QCOMPARE(next.state(), QProcess::Running);
    stopProgram(next);
}

void TestInstance::captureAddsExactlyOneNote_data()
{
    QTest::addColumn<bool>("running");
    QTest::addColumn<bool>("piped");
    QTest::newRow("running instance, --text") << true << false;
    QTest::newRow("running instance, piped") << true << true;
    QTest::newRow("fresh start, --text") << false << false;
    QTest::newRow("fresh start, piped") << false << true;
}

void TestInstance::captureAddsExactlyOneNote()
{
    QFETCH(bool, running);
    QFETCH(bool, piped);
    QTemporaryDir home;
    // The text has an inner newline and a multi-byte UTF-8 character, so both the argument route
    // and the standard-input route must keep it intact.
    const QString text = QString::fromUtf8("Call the plumber \xe2\x80\x93 Tuesday\nbring the key");

    QProcess first;
    if (running) {
        QVERIFY(startProgram(first, home.path(), {}));
        QVERIFY(instanceAnswers(home.path()));
    }
    QProcess capture;
    if (piped) {
        QVERIFY(startProgram(capture, home.path(), {"--new-note"}));
        // A trailing newline is added as a shell pipe would give it, and closing the write channel
        // ends the input so the program stops reading.
        capture.write(text.toUtf8() + "\n");
        capture.closeWriteChannel();
    } else {
        QVERIFY(startProgram(capture, home.path(), {"--new-note", "--text", text}));
    }

    if (running) {
        QVERIFY(capture.waitForFinished(30000));
        QCOMPARE(capture.exitCode(), 0);
        // The note must already be in the file when the capturing start has exited.
        QCOMPARE(outputLines(capture), QStringList {handOverLine(InstanceRequest::Capture)});
        // Saved before the answer came.
        QCOMPARE(noteTexts(home.path()), QStringList {text});
        stopProgram(first);
    } else {
        // The capturing start started the instance, handed the note to it
        // and ended once it was saved; the first start's question on this
        // fresh profile came after it.
        QVERIFY(capture.waitForFinished(30000));
        QCOMPARE(capture.exitStatus(), QProcess::NormalExit);
        QCOMPARE(capture.exitCode(), 0);
        // The fresh-start case expects handOverLine with true as its second argument, the same
        // form that actionWithoutInstanceStartsOneAndEnds expects.
        QCOMPARE(outputLines(capture), QStringList {handOverLine(InstanceRequest::Capture, true)});
        QCOMPARE(noteTexts(home.path()), QStringList {text});
        // The instance launched by the capture keeps running; no QProcess here owns it, so it is
        // stopped through the pid behind its socket.
        QVERIFY(instanceAnswers(home.path()));
        QVERIFY(stopInstance(home.path()));
    }
    // This is checked again after the stop, so shutting down must neither add nor lose a note.
    QCOMPARE(noteTexts(home.path()), QStringList {text});
}

void TestInstance::actionWithoutInstanceStartsOneAndEnds_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<InstanceRequest::Action>("action");
    QTest::newRow("show") << QStringList {"--show"} << InstanceRequest::Show;
    QTest::newRow("new note") << QStringList {"--new-note"} << InstanceRequest::NewNote;
    QTest::newRow("search") << QStringList {"--search", "milk"} << InstanceRequest::Search;
    QTest::newRow("capture, dark")
        << QStringList {"black", "--new-note", "--text", "Milk"} << InstanceRequest::Capture;
}

void TestInstance::actionWithoutInstanceStartsOneAndEnds()
{
    // As a desktop hot key or a launcher runs it: no terminal, input from
    // nowhere, and the output collected until it ends, so a program left
    // holding it would keep the command from ending.
    QFETCH(QStringList, args);
    QFETCH(InstanceRequest::Action, action);
    QTemporaryDir home;
    QProcess command;
    // The program gets the test environment, sends standard error to the test's own, and reads
    // standard input from the null device.
    command.setProcessEnvironment(VnTest::programEnvironment(home.path()));
    command.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    command.setStandardInputFile(QProcess::nullDevice());
    // sh runs the program inside $( ), and the substitution ends only when every holder of the
    // output pipe has closed it; any process still holding it would keep sh waiting past 30
    // seconds. The output is then printed and the program's exit code passed on.
    command.start("/bin/sh",
                  QStringList {"-c",
                               "out=$(\"$0\" \"$@\"); code=$?; printf '%s\\n' \"$out\"; "
                               "exit $code",
                               VANTELNOTES_BINARY} +
                      args);
    QVERIFY(command.waitForStarted(10000));
    const bool ended = command.waitForFinished(30000);
    // On a hang, the shell and any instance it launched are stopped before the check fails, so
    // nothing outlives the test.
    if (!ended) {
        stopProgram(command);
        stopInstance(home.path());
    }
    QVERIFY(ended);
    QCOMPARE(command.exitCode(), 0);
    // The single output line must be the hand-over line in its true form for the row's action.
    QCOMPARE(outputLines(command), QStringList {handOverLine(action, true)});
    // The program runs on, as the instance that later starts find.
    QVERIFY(instanceAnswers(home.path()));
    if (action == InstanceRequest::Capture)
        QCOMPARE(noteTexts(home.path()), QStringList {"Milk"});
    // The launched instance is stopped through its socket, since this test owns only the shell
    // process.
    QVERIFY(stopInstance(home.path()));
}

void TestInstance::usageAndVersionNeedNoDisplay_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("firstLine");
    QTest::newRow("version") << QStringList {"--version"} << QString("VantelNotes 1.8.1");
    QTest::newRow("help") << QStringList {"--help"} << CommandLine::usage().section('\n', 0, 0);
    // -h among other words still prints the usage, and its first line is compared.
    QTest::newRow("help among others")
        << QStringList {"black", "-h"} << CommandLine::usage().section('\n', 0, 0);
}

void TestInstance::usageAndVersionNeedNoDisplay()
{
    QFETCH(QStringList, args);
    QFETCH(QString, firstLine);
    QTemporaryDir home;
    // The environment is built with "xcb" and then stripped of both display variables, so nothing
    // could connect to a display; the run must still exit 0 with the expected first line.
    QProcessEnvironment env = VnTest::programEnvironment(home.path(), "xcb");
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(VANTELNOTES_BINARY, args);
    QVERIFY(process.waitForFinished(30000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
    QCOMPARE(outputLines(process).value(0), firstLine);
    // Standard error must stay completely empty.
    QCOMPARE(process.readAllStandardError(), QByteArray());
    // No .VantelNotes entry appears in the home, so these runs create nothing there.
    QVERIFY(!QFileInfo::exists(home.path() + "/.VantelNotes"));
}

// The included .moc file supplies the meta-object code for the Q_OBJECT class declared in this
// .cpp, so it must follow the class.
VN_TEST_MAIN(TestInstance)
#include "tst_instance.moc"
