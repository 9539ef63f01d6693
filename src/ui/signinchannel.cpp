/*
 * Carries messages between two processes over a local socket as length-prefixed frames, and turns
 * cookies into message fields and back. Sending encodes a message and hands it to the socket.
 * Receiving passes the socket's bytes to MessageReader, which cuts whole messages out for the
 * `received` signal. After a malformed frame the borders of later ones cannot be trusted, so the
 * channel closes. A failed start, a broken stream and the socket's end all meet in reportClosed,
 * which raises `closed` once.
 */
#include "ui/signinchannel.h"

#include <QLocalSocket>
#include <QPointer>
#include <QTimer>
#include <QtEndian>

#include <unistd.h>

namespace tavrel {

namespace {

constexpr qsizetype kCountBytes = 4;

// Writes 4 bytes, highest first: 8 becomes 00 00 00 08. The count must fit 32 bits.
void appendCount(QByteArray& out, qsizetype count)
{
    char bytes[kCountBytes];
    qToBigEndian(static_cast<quint32>(count), bytes);
    out.append(bytes, kCountBytes);
}

quint32 readCount(const char* bytes)
{
    return qFromBigEndian<quint32>(bytes);
}

// The kind and fields of one message body; nothing when the parts do not fill it exactly.
std::optional<ChannelMessage> decodeBody(QByteArrayView body)
{
    QList<QByteArray> parts;
    qsizetype at = 0;
    while (at < body.size()) {
        if (body.size() - at < kCountBytes) {
            return std::nullopt;
        }
        const quint32 length = readCount(body.data() + at);
        at += kCountBytes;
        // Compared as 64-bit values before anything is cut, so a length near the 32-bit limit
        // cannot wrap round and pass.
        if (length > static_cast<quint64>(body.size() - at)) {
            return std::nullopt;
        }
        parts.append(body.sliced(at, length).toByteArray());
        at += length;
    }
    // An empty body has no kind and is malformed; a kind of length 0 still counts as a part.
    if (parts.isEmpty()) {
        return std::nullopt;
    }
    ChannelMessage message;
    message.kind = parts.takeFirst();
    message.fields = std::move(parts);
    return message;
}

} // namespace

// "show" without fields makes a body of 4 + 4 = 8 bytes and a frame of 12, whose first count is 8.
QByteArray encodeMessage(const ChannelMessage& message)
{
    QByteArray body;
    appendCount(body, message.kind.size());
    body.append(message.kind);
    for (const QByteArray& field : message.fields) {
        appendCount(body, field.size());
        body.append(field);
    }
    QByteArray frame;
    frame.reserve(kCountBytes + body.size());
    appendCount(frame, body.size());
    frame.append(body);
    return frame;
}

bool MessageReader::append(QByteArrayView bytes)
{
    if (!m_broken) {
        m_buffer.append(bytes);
    }
    return !m_broken;
}

// Nothing means either that more bytes are needed or that the stream broke; broken() tells which.
std::optional<ChannelMessage> MessageReader::next()
{
    if (m_broken || m_buffer.size() < kCountBytes) {
        return std::nullopt;
    }
    const quint32 length = readCount(m_buffer.constData());
    // Checked before waiting for the body, so an excessive count does not keep the buffer growing.
    if (length > kMaxChannelMessage) {
        m_broken = true;
        m_buffer.clear();
        return std::nullopt;
    }
    if (m_buffer.size() - kCountBytes < static_cast<qsizetype>(length)) {
        return std::nullopt;
    }
    auto message = decodeBody(QByteArrayView(m_buffer).sliced(kCountBytes, length));
    // The parts were copied out by decodeBody, so their bytes can go.
    m_buffer.remove(0, kCountBytes + length);
    if (!message) {
        m_broken = true;
        m_buffer.clear();
    }
    return message;
}

MessageChannel::MessageChannel(int descriptor, QObject* parent) : QObject(parent), m_socket(new QLocalSocket(this))
{
    connect(m_socket, &QLocalSocket::readyRead, this, &MessageChannel::readAvailable);
    connect(m_socket, &QLocalSocket::disconnected, this, &MessageChannel::reportClosed);
    if (!m_socket->setSocketDescriptor(descriptor)) {
        ::close(descriptor);
        // Reported once the caller has connected to it.
        QTimer::singleShot(0, this, &MessageChannel::reportClosed);
        return;
    }
    // Bytes may have arrived before the socket was watched.
    QTimer::singleShot(0, this, &MessageChannel::readAvailable);
}

MessageChannel::~MessageChannel()
{
    // abort() can emit `disconnected`; cutting the connections first keeps it from calling into an
    // object being destroyed.
    m_socket->disconnect(this);
    m_socket->abort();
}

bool MessageChannel::isOpen() const
{
    return !m_closed;
}

void MessageChannel::send(const ChannelMessage& message)
{
    if (!m_closed) {
        m_socket->write(encodeMessage(message));
        m_socket->flush(); // as much as the socket takes now, without waiting
    }
}

void MessageChannel::close()
{
    if (m_closed) {
        return;
    }
    // Emits `disconnected` once what waits has been written.
    m_socket->disconnectFromServer();
}

void MessageChannel::readAvailable()
{
    if (m_closed) {
        return;
    }
    if (!m_reader.append(m_socket->readAll())) {
        m_socket->abort();
        reportClosed();
        return;
    }
    // A receiver may delete or close the channel while handling a message, so `alive` is tested
    // before any member is touched again.
    const QPointer<MessageChannel> alive(this);
    while (auto message = m_reader.next()) {
        emit received(*message);
        if (!alive || m_closed) {
            return;
        }
    }
    // Tested after the loop, so whole messages ahead of the broken one are still delivered.
    if (m_reader.broken()) {
        m_socket->abort();
        reportClosed();
    }
}

void MessageChannel::reportClosed()
{
    if (m_closed) {
        return;
    }
    // Set before the signal, so a receiver sees isOpen() false and a nested call does nothing.
    m_closed = true;
    emit closed();
}

namespace signin {

namespace {

QByteArray flag(bool on)
{
    return on ? QByteArray("1") : QByteArray("0");
}

std::string text(const QByteArray& bytes)
{
    return bytes.toStdString();
}

} // namespace

QList<QByteArray> cookieFields(const BrowserCookie& cookie)
{
    return {QByteArray::fromStdString(cookie.domain),
            QByteArray::fromStdString(cookie.path),
            QByteArray::fromStdString(cookie.name),
            QByteArray::fromStdString(cookie.value),
            flag(cookie.secure),
            flag(cookie.httpOnly),
            QByteArray::number(static_cast<qlonglong>(cookie.expiry))};
}

// Reads the fields in the order cookieFields writes them. A wrong count or a non-numeric expiry
// gives nothing; a flag other than "1" reads as false.
std::optional<BrowserCookie> cookieOf(const QList<QByteArray>& fields)
{
    if (fields.size() != 7) {
        return std::nullopt;
    }
    bool numeric = false;
    const qlonglong expiry = fields[6].toLongLong(&numeric);
    if (!numeric) {
        return std::nullopt;
    }
    return BrowserCookie{.domain = text(fields[0]),
                         .path = text(fields[1]),
                         .name = text(fields[2]),
                         .value = text(fields[3]),
                         .secure = fields[4] == "1",
                         .httpOnly = fields[5] == "1",
                         .expiry = expiry};
}

} // namespace signin

} // namespace tavrel
