#pragma once

#include <QObject>
#include <QString>

struct Settings;

// The account and proxy passwords in the system keyring (a Secret Service
// such as GNOME Keyring, or KWallet), so that the configuration file need
// not hold them. Where no keyring answers, nothing changes: the passwords
// stay in the configuration file as before, and nobody is told.
//
// The settings record keeps, for each password, the value the keyring is
// known to hold (keyringPassword, keyringProxyPassword); the configuration
// file leaves a password out only while it equals that value, so a password
// the keyring has not confirmed is never dropped from the file.
class SecretStore : public QObject
{
    Q_OBJECT

public:
    // The service name the entries are kept under.
    static const QString ServiceName;

    explicit SecretStore(Settings *settings, QObject *parent = nullptr);
    ~SecretStore() override;

    // Whether there is a session bus to ask a keyring on. Without one nothing
    // is asked: asking would start a bus of its own.
    static bool sessionBusExists();

    // Fills the passwords from the keyring, waiting at most `waitMs` for its
    // answer (a locked keyring may be asking the user). A password found in
    // the configuration file wins and is moved into the keyring. Returns
    // whether a keyring answered in time; a later answer still fills a
    // password that is empty by then (and emits lateAnswer).
    bool load(int waitMs = 3000);

    // Stores every password the keyring does not hold yet (or removes an
    // emptied one); `stored` follows each confirmed change. Nothing happens
    // while no keyring has answered.
    void store();

    bool isAvailable() const { return available; }

signals:
    // The keyring confirmed a password: written again, the configuration
    // file can leave it out.
    void stored();
    void lateAnswer();

public:
    struct Entry;

private:
    void answered(const Entry &entry, int error, const QString &value);
    void storeEntry(const Entry &entry);

    Settings *settings;
    bool available = false;
};
