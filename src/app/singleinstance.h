#pragma once

#include <QByteArray>
#include <QHostAddress>

class QUdpSocket;

// One instance per machine: the first start holds a UDP port on the loopback
// address for its whole life; a later start that cannot bind it tells the
// first one to come forward and ends.
namespace SingleInstance {

inline constexpr quint16 Port = 53427;
inline const QHostAddress Address = QHostAddress(QHostAddress::LocalHost);

// The bound socket when no other instance holds the port, else null.
QUdpSocket *bindInstanceSocket();

// Sends the wake-up message to the running instance.
void wakeRunningInstance();

} // namespace SingleInstance
