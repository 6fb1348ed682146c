#include "simplenote.h"

#include "config.h"
#include "datadirectory.h"
#include "settings.h"
#include "windowtitle.h"

#include <QCloseEvent>
#include <QSystemTrayIcon>
#include <QUdpSocket>

const QByteArray SimpleNote::WakeUpMessage = QByteArrayLiteral("FbhdiUxjwfaOzbqb");

SimpleNote::SimpleNote(Settings *settings, QWidget *parent)
    : QMainWindow(parent), settings(settings)
{
    trayAvailable = QSystemTrayIcon::isSystemTrayAvailable();
    dataDirectory(settings);
    setCentralWidget(new QWidget(this));
    resize(settings->hwidth, settings->hheight);
    updateWindowTitle();
}

SimpleNote::~SimpleNote() = default;

void SimpleNote::setInstanceSocket(QUdpSocket *socket)
{
    instanceSocket = socket;
    socket->setParent(this);
    connect(socket, &QUdpSocket::readyRead, this, &SimpleNote::receiveUdpMsg);
}

void SimpleNote::bringForward()
{
    if (isMaximized())
        showMaximized();
    else
        showNormal();
    activateWindow();
    raise();
}

void SimpleNote::receiveUdpMsg()
{
    if (!instanceSocket)
        return;
    while (instanceSocket->hasPendingDatagrams()) {
        const qint64 size = instanceSocket->pendingDatagramSize();
        QByteArray datagram(int(qMax<qint64>(size, 0)), '\0');
        const qint64 read = instanceSocket->readDatagram(datagram.data(), datagram.size());
        if (read < 0)
            break;
        datagram.truncate(int(read));
        // Compared as a zero-terminated string, so trailing zero bytes from
        // other senders still count as the message.
        if (QByteArray(datagram.constData()) == WakeUpMessage)
            bringForward();
    }
}

void SimpleNote::closeEvent(QCloseEvent *event)
{
    writeConfig(settings);
    event->accept();
}

void SimpleNote::updateWindowTitle()
{
    setWindowTitle(windowTitleText(settings->parentName, 0));
}
