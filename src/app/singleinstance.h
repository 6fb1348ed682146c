#pragma once

#include <QHostAddress>
#include <QString>
#include <QStringList>
#include <memory>

class QUdpSocket;
class SimpleNote;
struct Settings;

// What a start asks of the instance that already runs, or of itself when
// it is the first.
struct InstanceRequest
{
    enum Action : quint8 { Show = 1, NewNote = 2, Search = 3, Capture = 4 };
    // The longest note text a start hands over (UTF-8 bytes).
    static constexpr int MaxTextBytes = 16 * 1024 * 1024;
    Action action = Show;
    // Search: the words (null keeps the search box's text). Capture: the
    // new note's text.
    QString text;
    // A capture's own id: a start that asks again for the same capture
    // (its answer never came) sends the same one, and the instance, which
    // remembers the ids of the captures it saved, does not add it twice.
    QByteArray id;
};

// The running instance's answer.
enum class InstanceReply : quint8 {
    Done = 0,
    NotSaved = 1, // a captured note could not be saved
    UnsupportedVersion = 2,
    Malformed = 3,
    GoingAway = 4, // the instance is ending: ask again in a moment
};

// Carries the request out on the window.
InstanceReply performRequest(SimpleNote *window, const InstanceRequest &request);

// The line a start prints when the running instance took its request;
// `started`: the instance was started for it.
QString handOverLine(InstanceRequest::Action action, bool started = false);

// Makes sure that one instance runs, and hands a later start's request to
// it. On Linux (and other Unix systems) the instance is per user, found
// through a socket only that user can reach; on Windows it is per machine,
// through a UDP port on the loopback address.
class InstanceGuard
{
public:
    enum class Outcome {
        First, // this start is the instance: attach() its window
        HandedOver, // the running instance took the request: end with code 0
        Failed, // an instance runs but did not take the request
        Unguarded, // no lock could be made: the program runs without one
    };

    virtual ~InstanceGuard();
    virtual Outcome start(const InstanceRequest &request) = 0;
    // One line for the user about the outcome; empty for First.
    virtual QString message() const = 0;
    // From now on, later starts' requests go to the window.
    virtual void attach(SimpleNote *window) = 0;
    // Carries out this start's own request once it is the instance (First).
    virtual InstanceReply carryOut(SimpleNote *window, const InstanceRequest &request);

    // Before start(): when no instance runs, start `program` with
    // `arguments` as a process of its own and hand the request to it, so
    // that this start ends as one that found an instance does. Guards
    // that cannot do so ignore it: this start becomes the instance.
    virtual void launchWhenNone(const QString &program, const QStringList &arguments);
    // Before start(): this start is one so launched. When an instance runs
    // already it asks nothing of it (HandedOver, with no message).
    virtual void onlyToBecomeInstance();
    // After start() gave First: waits, at most `timeoutMs`, for the request
    // of the start that launched this one, so that it is carried out
    // before anything else the window would do at start (a question).
    virtual void awaitRequest(int timeoutMs);

    static std::unique_ptr<InstanceGuard> create(Settings *settings);
};

// The per-machine lock of Windows: the first start holds a UDP port on the
// loopback address for its whole life; a later start that cannot bind it
// sends the wake-up message there and ends.
namespace SingleInstance {

inline constexpr quint16 Port = 53427;
inline const QHostAddress Address = QHostAddress(QHostAddress::LocalHost);

// The bound socket when no other instance holds the port, else null.
QUdpSocket *bindInstanceSocket(quint16 port = Port);

// Sends the wake-up message to the instance on the port.
void wakeRunningInstance(quint16 port = Port);

std::unique_ptr<InstanceGuard> createUdpGuard(quint16 port = Port);

} // namespace SingleInstance
