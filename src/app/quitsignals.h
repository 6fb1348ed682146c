#pragma once

#include <QObject>

class QSocketNotifier;

// Turns the signals that end a program from outside (SIGTERM from a logout
// or `kill`, SIGINT from Ctrl+C in a terminal, SIGHUP when the terminal
// goes away) into a Qt signal delivered by the event loop, so the window
// can save the last edit and end normally instead of dying mid-way.
class QuitSignals : public QObject
{
    Q_OBJECT

public:
    explicit QuitSignals(QObject *parent = nullptr);
    ~QuitSignals() override;

    bool isActive() const { return notifier != nullptr; }

    // A file-size limit (ulimit -f) would end the program with SIGXFSZ in
    // the middle of a save; ignored, the write fails instead and the save
    // reports it like a full disk.
    static void ignoreFileSizeLimitSignal();

signals:
    void quitRequested(int signalNumber);

private:
    void readSignal();

    QSocketNotifier *notifier = nullptr;
};
