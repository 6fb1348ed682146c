#pragma once

#include <QMainWindow>

class QUdpSocket;
struct Settings;

// The main window. It does all loading in its constructor and all saving
// when it is closed.
class SimpleNote : public QMainWindow
{
    Q_OBJECT

public:
    // The message a second start sends to the running instance.
    static const QByteArray WakeUpMessage;

    explicit SimpleNote(Settings *settings, QWidget *parent = nullptr);
    ~SimpleNote() override;

    // Takes over the single-instance socket; its datagrams wake this window.
    void setInstanceSocket(QUdpSocket *socket);

    bool isSystemTrayAvailable() const { return trayAvailable; }

    // Shows the window the way the user left it (maximized or normal),
    // activates it and brings it to the front.
    void bringForward();

public slots:
    void receiveUdpMsg();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void updateWindowTitle();

    Settings *settings;
    QUdpSocket *instanceSocket = nullptr;
    bool trayAvailable = false;
};
