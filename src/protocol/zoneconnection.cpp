#include "protocol/zoneconnection.h"

#include <QCoroSignal>
#include <QDeadlineTimer>
#include <QHostAddress>

namespace tavrel {

ZoneConnection::ZoneConnection(PacketHandler onPacket, QObject* parent)
    : QObject(parent), m_onPacket(std::move(onPacket))
{
}

ZoneConnection::~ZoneConnection()
{
    close();
}

void ZoneConnection::close()
{
    if (!m_socket) {
        return;
    }
    QTcpSocket* socket = m_socket;
    m_socket = nullptr;
    m_framer.reset();
    socket->disconnect(this);
    // abort() wakes a connect still waiting on this socket; deletion waits for the event loop,
    // since we may be inside one of the socket's own signals.
    socket->abort();
    socket->deleteLater();
}

QCoro::Task<bool> ZoneConnection::open(std::string address, std::uint16_t port)
{
    close();
    QHostAddress host;
    if (!host.setAddress(QString::fromStdString(address)) || host.protocol() != QAbstractSocket::IPv4Protocol) {
        co_return false;
    }
    QPointer<QTcpSocket> socket = new QTcpSocket(this);
    m_socket = socket;
    connect(socket, &QTcpSocket::readyRead, this, [this, s = socket.data()] { readAvailable(s); });
    socket->connectToHost(host, port);

    const QDeadlineTimer deadline(m_connectTimeout);
    for (;;) {
        if (!socket || socket != m_socket) {
            co_return false; // closed or replaced meanwhile
        }
        const auto state = socket->state();
        if (state == QAbstractSocket::ConnectedState) {
            // The pauses between packets are part of the protocol: no coalescing by the system.
            socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
            co_return true;
        }
        if (state == QAbstractSocket::UnconnectedState) {
            co_return false;
        }
        const auto left = std::chrono::milliseconds(deadline.remainingTime());
        if (left.count() <= 0) {
            socket->abort();
            co_return false;
        }
        co_await qCoro(socket.data(), &QAbstractSocket::stateChanged, left);
    }
}

void ZoneConnection::send(std::string_view bytes)
{
    if (!isConnected()) {
        return;
    }
    // The socket buffers whatever the system does not take at once and writes it from the
    // event loop, so the whole packet goes out in order; the flush hands it over now rather than
    // on the next pass of the loop, so the pause before it is kept exactly.
    m_socket->write(bytes.data(), static_cast<qint64>(bytes.size()));
    m_socket->flush();
}

bool ZoneConnection::isConnected() const
{
    return m_socket && m_socket->state() == QAbstractSocket::ConnectedState;
}

void ZoneConnection::readAvailable(QTcpSocket* socket)
{
    if (socket != m_socket) {
        return;
    }
    const QByteArray data = socket->readAll();
    m_framer.append(std::string_view(data.constData(), static_cast<std::size_t>(data.size())));
    PacketView packet;
    // A handler may reconnect, which empties the framer and ends this loop.
    while (socket == m_socket && m_framer.next(packet)) {
        if (m_onPacket) {
            m_onPacket(packet);
        }
    }
}

} // namespace tavrel
