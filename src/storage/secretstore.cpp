/*
 * Reads and writes the account and proxy passwords in the system keyring through QKeychain jobs,
 * using the `Entries` table so one loop serves both passwords. `load()` checks for a session bus,
 * then starts one read job per entry and waits in a local event loop until every job has answered
 * or the timer fires. `answered()` copies keyring values into the Settings record, then `store()`
 * writes back whatever differs from the keyring's confirmed copy. `LoadState` is shared with the
 * job callbacks so an answer arriving after `load()` returned is told apart and stored at once.
 */
#include "secretstore.h"

#include "settings.h"

#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QTimer>
#include <memory>

#include VN_KEYCHAIN_HEADER

const QString SecretStore::ServiceName = QStringLiteral("VantelNotes");

// Pairs a keyring key with two pointers to Settings members: the password itself and the value the
// keyring is known to hold.
struct SecretStore::Entry
{
    const char *key;
    QString Settings::*value;
    QString Settings::*inKeyring;
};

namespace {

// The two passwords, by keyring key.
const SecretStore::Entry Entries[] = {
    {"account-password", &Settings::password, &Settings::keyringPassword},
    {"proxy-password", &Settings::proxyPassword, &Settings::keyringProxyPassword},
};

// Shared by load() and the answers, which may come after load() returned.
struct LoadState
{
    QEventLoop *loop = nullptr; // null once load() stopped waiting
    // Jobs not yet answered; the last answer within the wait quits the loop early.
    int waiting = 0;
};

} // namespace

SecretStore::SecretStore(Settings *settings, QObject *parent)
    : QObject(parent)
    , settings(settings)
{ }

SecretStore::~SecretStore() = default;

bool SecretStore::sessionBusExists()
{
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    // An address in the environment is enough; otherwise the bus socket under XDG_RUNTIME_DIR is
    // looked for.
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return true;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return !runtime.isEmpty() && QFileInfo::exists(runtime + QStringLiteral("/bus"));
#else
    return true;
#endif
}

void SecretStore::answered(const Entry &entry, int error, const QString &value)
{
    if (error == QKeychain::NoError) {
        available = true;
        QString &current = settings->*entry.value;
        // The configuration file wins: with "abc" there and "xyz" in the keyring, "abc" stays and
        // `inKeyring` stays unset, so `storeEntry` later writes "abc".
        if (current.isEmpty() || current == value) {
            current = value;
            settings->*entry.inKeyring = value;
        }
    } else if (error == QKeychain::EntryNotFound) {
        // An absent entry still proves a keyring answers; any other error leaves `available` as it
        // was.
        available = true;
    }
}

bool SecretStore::load(int waitMs)
{
    if (!sessionBusExists())
        return false;
    QEventLoop loop;
    // Shared so the callbacks can still reach it after `load()` and its loop are gone.
    auto state = std::make_shared<LoadState>();
    state->loop = &loop;
    for (const Entry &entry : Entries) {
        auto *job = new QKeychain::ReadPasswordJob(ServiceName, this);
        job->setKey(QLatin1String(entry.key));
        ++state->waiting;
        connect(job, &QKeychain::Job::finished, this, [this, entry, state](QKeychain::Job *done) {
            answered(entry, done->error(),
                     static_cast<QKeychain::ReadPasswordJob *>(done)->textData());
            if (state->loop) {
                if (--state->waiting == 0)
                    state->loop->quit();
                return;
            }
            // The keyring took its time (it may have asked the user to
            // unlock it): what it holds is taken now.
            if (available) {
                storeEntry(entry);
                emit lateAnswer();
            }
        });
        job->start();
    }
    // A timer whose context is the loop cannot fire after the loop is destroyed.
    QTimer::singleShot(waitMs, &loop, &QEventLoop::quit);
    // Other events still run while waiting; user input is held back.
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    // From here on, callbacks take the late path below.
    state->loop = nullptr;
    // Passwords found only in the configuration file move into the keyring.
    store();
    // Stays false when no keyring answered before the timer.
    return available;
}

void SecretStore::store()
{
    if (!available)
        return;
    for (const Entry &entry : Entries)
        storeEntry(entry);
}

void SecretStore::storeEntry(const Entry &entry)
{
    const QString value = settings->*entry.value;
    // Nothing to do while the keyring already holds this value; an emptied password that was never
    // stored takes no job either.
    if (value == settings->*entry.inKeyring)
        return;
    QKeychain::Job *job;
    if (value.isEmpty()) {
        job = new QKeychain::DeletePasswordJob(ServiceName, this);
    } else {
        auto *write = new QKeychain::WritePasswordJob(ServiceName, this);
        write->setTextData(value);
        job = write;
    }
    job->setKey(QLatin1String(entry.key));
    connect(job, &QKeychain::Job::finished, this, [this, entry, value](QKeychain::Job *done) {
        // Deleting an entry that is not there counts as success.
        const bool ok = done->error() == QKeychain::NoError ||
            (value.isEmpty() && done->error() == QKeychain::EntryNotFound);
        // Only a value that is still the current one counts as held.
        if (!ok || settings->*entry.value != value)
            return;
        settings->*entry.inKeyring = value;
        emit stored();
    });
    job->start();
}
