#include "singleinstance.h"

#include "simplenote.h"

#include <QUdpSocket>

namespace SingleInstance {

QUdpSocket *bindInstanceSocket()
{
    auto *socket = new QUdpSocket;
#ifdef Q_OS_WIN
    const auto mode = QAbstractSocket::DefaultForPlatform;
#else
    // The platform default on Unix asks for SO_REUSEADDR, with which Linux
    // lets a second UDP socket bind the same port: the port would no longer
    // be a lock. Bind exclusively instead.
    const auto mode = QAbstractSocket::DontShareAddress;
#endif
    if (socket->bind(Address, Port, mode))
        return socket;
    delete socket;
    return nullptr;
}

void wakeRunningInstance()
{
    QUdpSocket socket;
    socket.writeDatagram(SimpleNote::WakeUpMessage, Address, Port);
}

} // namespace SingleInstance
