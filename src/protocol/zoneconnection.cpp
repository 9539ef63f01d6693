#include "protocol/zoneconnection.h"

#include "core/cancellation.h"

#include <QDeadlineTimer>
#include <QHostAddress>
#include <QTimer>

#ifdef __linux__
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#endif

namespace tavrel {

namespace {

// A connection silent for this long is probed; probes this far apart; and data or probes left
// unacknowledged this long end it. With the keep-alive packet every 10 s, a peer that vanished is
// found within 10 + 25 s.
constexpr int kProbeIdleSeconds = 10;
constexpr int kProbeIntervalSeconds = 5;
constexpr int kProbeCount = 3;
constexpr unsigned kUnacknowledgedMs = 25000;

void probeForDeadPeer(QTcpSocket& socket)
{
    socket.setSocketOption(QAbstractSocket::KeepAliveOption, 1);
#ifdef __linux__
    const auto descriptor = static_cast<int>(socket.socketDescriptor());
    if (descriptor < 0) {
        return;
    }
    // Failures leave the system's defaults: the connection works all the same.
    (void)::setsockopt(descriptor, IPPROTO_TCP, TCP_KEEPIDLE, &kProbeIdleSeconds, sizeof kProbeIdleSeconds);
    (void)::setsockopt(descriptor, IPPROTO_TCP, TCP_KEEPINTVL, &kProbeIntervalSeconds, sizeof kProbeIntervalSeconds);
    (void)::setsockopt(descriptor, IPPROTO_TCP, TCP_KEEPCNT, &kProbeCount, sizeof kProbeCount);
    (void)::setsockopt(descriptor, IPPROTO_TCP, TCP_USER_TIMEOUT, &kUnacknowledgedMs, sizeof kUnacknowledgedMs);
#endif
}

} // namespace

ZoneConnection::ZoneConnection(Clock& clock, PacketHandler onPacket, QObject* parent)
    : QObject(parent), m_onPacket(std::move(onPacket)), m_jobs(clock)
{
}

ZoneConnection::~ZoneConnection()
{
    m_jobs.cancel();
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
            probeForDeadPeer(*socket);
            watchForLoss(socket);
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
        // The next change of state, or the deadline; both end with the context.
        Wakeup changed;
        QObject context;
        connect(socket, &QAbstractSocket::stateChanged, &context, [&changed] { changed.wake(); });
        QTimer::singleShot(left, &context, [&changed] { changed.wake(); });
        co_await changed.wait(m_jobs.token());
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
    if (m_socket->write(bytes.data(), static_cast<qint64>(bytes.size())) < 0) {
        abandon(LossCause::WriteFailed, m_socket->errorString());
        return;
    }
    m_socket->flush();
}

void ZoneConnection::watchForLoss(QTcpSocket* socket)
{
    connect(socket, &QAbstractSocket::errorOccurred, this, [this, socket](QAbstractSocket::SocketError error) {
        if (socket != m_socket) {
            return;
        }
        // What is still readable was read before the error was reported.
        abandon(error == QAbstractSocket::RemoteHostClosedError ? LossCause::ServerClosed : LossCause::SocketError,
                socket->errorString());
    });
    connect(socket, &QAbstractSocket::disconnected, this, [this, socket] {
        if (socket == m_socket) {
            abandon(LossCause::ServerClosed, socket->errorString());
        }
    });
}

void ZoneConnection::abandon(LossCause cause, const QString& detail)
{
    if (!m_socket) {
        return;
    }
    close();
    emit lost(cause, detail);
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
