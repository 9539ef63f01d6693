#pragma once

#include "core/clock.h"
#include "core/jobscope.h"
#include "protocol/packetframer.h"
#include "protocol/packetsender.h"
#include "protocol/packetview.h"
#include "protocol/zoneconnector.h"

#include <QObject>
#include <QPointer>
#include <QTcpSocket>

#include <chrono>
#include <functional>
#include <string_view>

namespace tavrel {

// 客户1: the TCP connection to the zone server. Received bytes are framed into whole packets,
// which are handed on one at a time; packets are written whole. A connection that the server
// closes, that fails, that a write fails on, or whose peer stops acknowledging (TCP keep-alive
// probes and a limit on unacknowledged data find a half-open connection within 45 seconds) is
// closed at once and reported lost, once; nothing is written into it afterwards.
class ZoneConnection final : public QObject, public PacketLink, public ZoneConnector {
    Q_OBJECT
public:
    // The view is valid during the call only.
    using PacketHandler = std::function<void(const PacketView& packet)>;

    // `clock` runs the connection's own waits (the connect).
    explicit ZoneConnection(Clock& clock, PacketHandler onPacket = {}, QObject* parent = nullptr);
    ~ZoneConnection() override;

    void setPacketHandler(PacketHandler onPacket) { m_onPacket = std::move(onPacket); }
    void setConnectTimeout(std::chrono::milliseconds timeout) { m_connectTimeout = timeout; }

    // Ends with JobCancelled when the connection object goes meanwhile.
    QCoro::Task<bool> open(std::string address, std::uint16_t port) override;
    // Silently nothing when not connected.
    void send(std::string_view bytes) override;
    bool isConnected() const;
    // Closes without reporting a loss.
    void close();
    // Closes at once and reports the connection lost for `cause`, once (also for a server found
    // unanswering while its socket stays open). Nothing when not connected.
    void abandon(LossCause cause, const QString& detail = {});

signals:
    void lost(tavrel::LossCause cause, QString detail);

private:
    void readAvailable(QTcpSocket* socket);
    void watchForLoss(QTcpSocket* socket);

    QPointer<QTcpSocket> m_socket;
    PacketFramer m_framer;
    PacketHandler m_onPacket;
    std::chrono::milliseconds m_connectTimeout{30000};
    // Last: the connect under way ends before the members it uses go.
    JobScope m_jobs;
};

} // namespace tavrel
