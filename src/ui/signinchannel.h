#pragma once

#include "web/cookiejar.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QObject>

#include <optional>

class QLocalSocket;

namespace tavrel {

// One message between the program and its sign-in process: a kind and its fields, any bytes each.
struct ChannelMessage {
    QByteArray kind;
    QList<QByteArray> fields;

    bool operator==(const ChannelMessage&) const = default;
};

// The longest message either side accepts; anything longer breaks the stream.
inline constexpr qsizetype kMaxChannelMessage = 16 * 1024 * 1024;

// A message on the wire: the count of the bytes that follow, then the kind and each field, each
// as its length and its bytes; counts and lengths are 4 bytes, big-endian.
QByteArray encodeMessage(const ChannelMessage& message);

// Cuts whole messages out of a byte stream that arrives in pieces of any size.
class MessageReader {
public:
    // Adds the next bytes of the stream; false once the stream is broken (a message too long or
    // malformed). A broken stream stays broken.
    bool append(QByteArrayView bytes);
    // The next whole message, if one is complete.
    std::optional<ChannelMessage> next();
    bool broken() const { return m_broken; }

private:
    QByteArray m_buffer;
    bool m_broken = false;
};

// Messages over one end of a connected local stream socket (a socket pair made for exactly two
// processes, so nothing else can reach it). Never blocks: what is sent waits in a buffer until the
// socket takes it.
class MessageChannel : public QObject {
    Q_OBJECT
public:
    // Takes the descriptor.
    explicit MessageChannel(int descriptor, QObject* parent = nullptr);
    ~MessageChannel() override;

    bool isOpen() const;
    // Does nothing once the channel is closed.
    void send(const ChannelMessage& message);
    // Writes what waits, then closes; `closed` follows.
    void close();

signals:
    void received(const ChannelMessage& message);
    // The other end went, the stream broke or the channel was closed; raised once.
    void closed();

private:
    void readAvailable();
    void reportClosed();

    QLocalSocket* m_socket;
    MessageReader m_reader;
    bool m_closed = false;
};

// The messages of the sign-in channel. Label texts travel as GBK, as the view holds them; the
// other texts as UTF-8.
namespace signin {
// The program to its sign-in process.
inline constexpr char kLabel1[] = "label1";                 // text of 标签_版本1
inline constexpr char kLabel2[] = "label2";                 // text of 标签_版本2
inline constexpr char kBrowserVisible[] = "browserVisible"; // "1" or "0"
inline constexpr char kShow[] = "show";                     // LoginWindow opens
inline constexpr char kOpenSilently[] = "openSilently";     // a new LoginWindow, hidden, no cookies
inline constexpr char kSetCookie[] = "setCookie";           // cookieFields, into the browser
inline constexpr char kNavigate[] = "navigate";             // address
inline constexpr char kScript[] = "script";                 // number, script
inline constexpr char kExit[] = "exit";                     // LoginWindow goes, the process ends
// The sign-in process to the program.
inline constexpr char kAddress[] = "address";             // top-level address reached
inline constexpr char kLoaded[] = "loaded";               // "1" or "0"
inline constexpr char kCookie[] = "cookie";               // cookieFields
inline constexpr char kCookieRemoved[] = "cookieRemoved"; // domain, path, name
inline constexpr char kResult[] = "result";               // number, JSON array of the one result
inline constexpr char kClosed[] = "closed";               // the player closed LoginWindow
inline constexpr char kOpened[] = "opened";               // openSilently done: what follows is its

// Domain, path, name, value, secure and httpOnly ("1" or "0"), expiry in decimal seconds.
QList<QByteArray> cookieFields(const BrowserCookie& cookie);
// The cookie of `cookieFields`; nothing when they do not make one.
std::optional<BrowserCookie> cookieOf(const QList<QByteArray>& fields);
} // namespace signin

} // namespace tavrel
