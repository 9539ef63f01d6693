// LoginWindow driven over the sign-in channel: the program's side (SignInProcess) against the
// sign-in process's side (SignInService), here both in this process on a socket pair. The
// end-to-end tests run the real process.
#include "app/signinprocess.h"
#include "core/gbk.h"
#include "ui/browser/signinservice.h"
#include "ui/signinchannel.h"

#include <QDateTime>
#include <QLabel>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QWebEngineView>
#include <QtEndian>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tavrel {
namespace {

// Tests the sign-in window together with the message channel that drives it. The first tests work
// on the channel alone: streams cut into pieces, broken frames and cookies turned into fields and
// back. The fixture then joins SignInProcess and SignInService within one process: starting the
// first creates the second on a descriptor, commands go one way, and reports come back as signals
// that the fixture counts or collects. Both ends need the same event loop, so tests wait with
// qWaitFor() instead of blocking. This long limit is for steps that may wait on the web engine;
// the others get 5000 ms.
constexpr int kBrowserTimeoutMs = 60000;

// Feeds the stream to a single reader in pieces and takes out each message once it is whole, so
// the reader itself must keep the unfinished rest between calls. `piece` must be above zero, or
// the loop would not advance.
std::vector<ChannelMessage> readAll(const QByteArray& stream, qsizetype piece)
{
    MessageReader reader;
    std::vector<ChannelMessage> messages;
    for (qsizetype at = 0; at < stream.size(); at += piece) {
        // The last piece may be shorter, and sliced() must stay inside the data: 10 bytes in
        // pieces of 4 go in as 4, 4 and 2.
        EXPECT_TRUE(reader.append(QByteArrayView(stream).sliced(at, std::min(piece, stream.size() - at))));
        // One piece can complete several messages, so the reader is emptied before it gets more.
        while (auto message = reader.next()) {
            messages.push_back(*message);
        }
    }
    return messages;
}

// Writes a four-byte length by hand, 6 becoming 00 00 00 06, so that the test can build frames
// that encodeMessage() would not.
QByteArray bigEndian(quint32 value)
{
    QByteArray bytes(4, '\0');
    qToBigEndian(value, bytes.data());
    return bytes;
}

TEST(SignInChannel, MessagesComeThroughWholeHoweverTheStreamIsCut)
{
    // The samples cover a message without parts, bytes outside ASCII, empty parts, an empty kind
    // and a part much longer than 4096 bytes. The cookie value holds a zero byte and a line break;
    // its explicit size of 6 keeps the zero from ending it.
    const std::vector<ChannelMessage> sent = {
        {"show", {}},
        {"label2", {QByteArray::fromStdString(gbk("最新版本：4.3"))}},
        {"cookie", {"127.0.0.1", "/", "skey", QByteArray("a\0b\r\n;", 6), "", "1", "-1"}},
        {"script", {"7", QByteArray(100000, 'x')}},
        {"", {""}},
    };
    QByteArray stream;
    for (const auto& message : sent) {
        stream += encodeMessage(message);
    }
    // Runs from single bytes to the whole stream at once. Pieces of 3 also cut through the
    // four-byte lengths.
    for (const qsizetype piece : {qsizetype(1), qsizetype(3), qsizetype(4096), stream.size()}) {
        SCOPED_TRACE(piece);
        EXPECT_EQ(readAll(stream, piece), sent);
    }
}

TEST(SignInChannel, ABrokenStreamStaysBroken)
{
    struct Case {
        const char* what;
        QByteArray frame;
    };
    // The third frame announces 6 bytes, of which 4 are a length of 3 and only 2 are left for that
    // part. In the fourth, 4 bytes say that the first part is empty, and the remaining 2 are too
    // few for another length.
    const Case cases[] = {
        {"longer than any message", bigEndian(kMaxChannelMessage + 1)},
        {"no kind", bigEndian(0)},
        {"a part longer than its message", bigEndian(6) + bigEndian(3) + "ab"},
        {"a part length cut short", bigEndian(6) + bigEndian(0) + "ab"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MessageReader reader;
        reader.append(c.frame);
        EXPECT_FALSE(reader.next());
        EXPECT_TRUE(reader.broken());
        // Even a well-formed message must not revive the reader: after a bad length there is no
        // telling where the next message begins.
        EXPECT_FALSE(reader.append(encodeMessage({"show", {}})));
        EXPECT_FALSE(reader.next());
    }
}

TEST(SignInChannel, CookiesTravelFieldForField)
{
    const BrowserCookie cookie{.domain = ".game.example",
                               .path = "/cgi-bin",
                               .name = "skey",
                               .value = "@123 456",
                               .secure = true,
                               .httpOnly = false,
                               .expiry = 1767225600};
    const auto back = signin::cookieOf(signin::cookieFields(cookie));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->domain, cookie.domain);
    EXPECT_EQ(back->path, cookie.path);
    EXPECT_EQ(back->name, cookie.name);
    EXPECT_EQ(back->value, cookie.value);
    EXPECT_EQ(back->secure, cookie.secure);
    EXPECT_EQ(back->httpOnly, cookie.httpOnly);
    EXPECT_EQ(back->expiry, cookie.expiry);

    QList<QByteArray> fields = signin::cookieFields(cookie);
    // A word where the expiry should be a number, and after it a list that lacks its last field,
    // must each be refused instead of being read as some default.
    fields[6] = "soon";
    EXPECT_FALSE(signin::cookieOf(fields));
    fields.removeLast();
    EXPECT_FALSE(signin::cookieOf(fields));
}

// One small page over HTTP, each answer on a connection of its own, so nothing lingers after a
// test.
class PageServer : public QObject {
public:
    // No port is given, so the system picks a free one, and address() has to ask the server for
    // it. Listening on the loopback address keeps the page on this machine.
    PageServer()
    {
        m_server.listen(QHostAddress::LocalHost);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            // One newConnection signal can stand for several waiting sockets, so they are taken
            // until none is left.
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                // A request may arrive over several readyRead signals, so its bytes are gathered
                // in a buffer of the socket's own. The shared pointer lets the lambda, whose
                // captures are const, append to it.
                connect(socket, &QTcpSocket::readyRead, socket, [socket, request = std::make_shared<QByteArray>()] {
                    request->append(socket->readAll());
                    // An empty line ends the request header. Answering before it would be
                    // answering half a request.
                    if (!request->contains("\r\n\r\n")) {
                        return;
                    }
                    const QByteArray page = QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\">"
                                                           "<title>登录</title></head><body></body></html>")
                                                .toUtf8();
                    // The size is taken from the UTF-8 bytes, as Content-Length demands: the two
                    // characters of the title count as six.
                    socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nConnection: close\r\n"
                                  "Content-Length: " +
                                  QByteArray::number(page.size()) + "\r\n\r\n" + page);
                    // Closes only after the written data has gone out, so the answer is not cut
                    // short. The disconnected signal then deletes the socket.
                    socket->disconnectFromHost();
                });
            }
        });
    }

    std::string address() const { return "http://127.0.0.1:" + std::to_string(m_server.serverPort()) + "/signin"; }

private:
    QTcpServer m_server;
};

// The program's side with its view, and the sign-in side it starts in this process.
class SignInOverTheChannel : public ::testing::Test {
protected:
    // The lambda stands in for launching the sign-in process: it receives the descriptor of the
    // other end and builds the service on it. `launches` therefore tells whether a sign-in side
    // was reused or started anew.
    SignInOverTheChannel()
    {
        remote = std::make_unique<SignInProcess>(view, [this](int descriptor) {
            ++launches;
            service = std::make_unique<SignInService>(descriptor);
            QObject::connect(service.get(), &SignInService::finished, [this] { ++finished; });
        });
        QObject::connect(remote.get(), &SignInWindow::closed, [this] { ++closed; });
        QObject::connect(remote.get(), &SignInWindow::addressReached,
                         [this](const std::string& address) { addresses.push_back(address); });
        // A bool adds 1 or 0, so `loads` counts only the pages that loaded well.
        QObject::connect(remote.get(), &SignInWindow::pageLoaded, [this](bool ok) { loads += ok; });
        QObject::connect(remote.get(), &SignInWindow::cookieAdded,
                         [this](const BrowserCookie& cookie) { added.push_back(cookie); });
        QObject::connect(remote.get(), &SignInWindow::cookieRemoved,
                         [this](const BrowserCookie& cookie) { removed.push_back(cookie); });
    }

    // Both sides are taken down here, while the counters and lists their signals write to still
    // exist; left to member destruction, the lists would go first. Sending the deferred deletes
    // carries out pending deleteLater() calls now, not during the next test.
    ~SignInOverTheChannel() override
    {
        remote.reset();
        service.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // LoginWindow on the sign-in side, while it is there.
    LoginWindow* shown() { return service ? service->window().window() : nullptr; }

    // An ASSERT leaves only this function, so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop
    // as well. shown() is null until the sign-in side has its window, which is why it is tested
    // before isVisible().
    void openWindow()
    {
        remote->start();
        ASSERT_TRUE(QTest::qWaitFor([&] { return shown() && shown()->isVisible(); }, kBrowserTimeoutMs));
    }

    // Turns the callback into a return value by running the event loop until the answer comes. An
    // empty optional means that none came in time; an undefined value still counts as an answer.
    std::optional<QJsonValue> run(const QString& script)
    {
        std::optional<QJsonValue> result;
        remote->runJavaScript(script, [&](const QJsonValue& value) { result = value; });
        (void)QTest::qWaitFor([&] { return result.has_value(); }, kBrowserTimeoutMs);
        return result;
    }

    bool heardCookie(const std::vector<BrowserCookie>& cookies, const std::string& name)
    {
        return std::any_of(cookies.begin(), cookies.end(), [&](const BrowserCookie& c) { return c.name == name; });
    }

    SignInView view;
    std::unique_ptr<SignInService> service;
    std::unique_ptr<SignInProcess> remote;
    int launches = 0;
    int finished = 0;
    int closed = 0;
    int loads = 0;
    std::vector<std::string> addresses;
    std::vector<BrowserCookie> added;
    std::vector<BrowserCookie> removed;
};

TEST_F(SignInOverTheChannel, TheWindowShowsTheProgramsTextsAndReportsWhatTheBrowserSees)
{
    PageServer server;
    // Set before opening, so the text must be there without a wait. The latest version is set
    // while the window is open and has to travel over the channel first, hence the qWaitFor() for
    // it.
    view.currentVersionLine.set(gbk("当前版本：4.3"));
    ASSERT_NO_FATAL_FAILURE(openWindow());
    // In place from the moment the window opens.
    EXPECT_EQ(shown()->标签_版本1->text(), QStringLiteral("当前版本：4.3"));
    EXPECT_EQ(shown()->标签_版本2->text(), QString());
    view.latestVersionLine.set(gbk("最新版本：4.3"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return shown()->标签_版本2->text() == QStringLiteral("最新版本：4.3"); }, 5000));

    const std::string page = server.address();
    remote->navigate(page);
    ASSERT_TRUE(QTest::qWaitFor([&] { return loads >= 1; }, kBrowserTimeoutMs));
    EXPECT_EQ(addresses, std::vector<std::string>{page});

    // The page answers scripts, and the cookies it sets and drops reach the program.
    const auto title = run(QStringLiteral("document.cookie = 'probe=secret; path=/'; document.title"));
    ASSERT_TRUE(title);
    EXPECT_EQ(title->toString(), QStringLiteral("登录"));
    // The script's answer does not promise that the cookie has been reported too, so the report
    // gets a wait of its own.
    ASSERT_TRUE(QTest::qWaitFor([&] { return heardCookie(added, "probe"); }, kBrowserTimeoutMs));
    // This refers into `added`, which may move its elements when another cookie arrives, so it is
    // read before the event loop runs again.
    const BrowserCookie& probe = added.back();
    EXPECT_EQ(probe.domain, "127.0.0.1");
    EXPECT_EQ(probe.path, "/");
    EXPECT_EQ(probe.value, "secret");
    // The script gave no expiry, which makes it a session cookie, reported as 0.
    EXPECT_EQ(probe.expiry, 0);
    // An expiry in the past makes the browser drop the cookie; the name and path must match those
    // it was set with.
    ASSERT_TRUE(run(QStringLiteral("document.cookie = 'probe=; expires=Thu, 01 Jan 1970 00:00:00 GMT; path=/'")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return heardCookie(removed, "probe"); }, kBrowserTimeoutMs));

    view.browserVisible.set(false);
    EXPECT_TRUE(QTest::qWaitFor([&] { return shown()->互联网浏览器1->isHidden(); }, 5000));

    // Ending the sign-in from the program's side must not look like the player closing the window,
    // so `closed` stays 0.
    remote->finish();
    EXPECT_TRUE(QTest::qWaitFor([&] { return finished == 1; }, 5000));
    EXPECT_EQ(shown(), nullptr);
    EXPECT_EQ(closed, 0);
}

TEST_F(SignInOverTheChannel, AHiddenWindowStartsWithExactlyTheCookiesGivenAndNothingOfTheOneBefore)
{
    PageServer server;
    ASSERT_NO_FATAL_FAILURE(openWindow());
    remote->navigate(server.address());
    ASSERT_TRUE(QTest::qWaitFor([&] { return loads >= 1; }, kBrowserTimeoutMs));
    ASSERT_TRUE(run(QStringLiteral("document.cookie = 'before=old; path=/'")));
    // Kept only to be compared with the later window's address.
    LoginWindow* first = shown();

    BrowserCookie remembered;
    remembered.domain = "127.0.0.1";
    remembered.path = "/";
    remembered.name = "remember";
    remembered.value = "kept";
    // HttpOnly hides the cookie from document.cookie, so its arrival is checked through the
    // cookieAdded reports instead.
    remembered.httpOnly = true;
    remembered.expiry = QDateTime::currentSecsSinceEpoch() + 3600;
    remote->startSilently({remembered});
    // What the first window still reports is not heard once the new one was asked for.
    added.clear();
    addresses.clear();
    remote->navigate(server.address());
    // The first window accounted for one load, so the second is that of the new window.
    ASSERT_TRUE(QTest::qWaitFor([&] { return loads >= 2; }, kBrowserTimeoutMs));
    EXPECT_NE(shown(), first);
    EXPECT_FALSE(shown()->isVisible());
    EXPECT_EQ(addresses, std::vector<std::string>{server.address()});
    const auto cookies = run(QStringLiteral("document.cookie"));
    ASSERT_TRUE(cookies);
    EXPECT_EQ(cookies->toString(), QString()) << "the first window's cookie stayed with it; the given one is HttpOnly";
    EXPECT_TRUE(heardCookie(added, "remember"));
    EXPECT_FALSE(heardCookie(added, "before"));
    EXPECT_EQ(launches, 1) << "the same sign-in process";

    remote->start();
    EXPECT_TRUE(QTest::qWaitFor([&] { return shown()->isVisible(); }, 5000)) << "shown when asked";
}

TEST_F(SignInOverTheChannel, ClosingTheWindowIsReportedOnceAndOnlyHidesItUntilTheProgramDecides)
{
    ASSERT_NO_FATAL_FAILURE(openWindow());
    shown()->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return closed == 1; }, 5000));
    EXPECT_FALSE(shown()->isVisible());
    // There is no signal to wait for when nothing should happen, so the event loop runs for 100 ms
    // to give an unwanted `finished` the chance to arrive.
    QTest::qWait(100);
    EXPECT_EQ(finished, 0);

    remote->finish();
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished == 1; }, 5000));
    // Finishing after the player has closed the window must not report the closing a second time.
    EXPECT_EQ(closed, 1);

    // A later sign-in starts the other side anew, with the texts of the moment.
    view.latestVersionLine.set(gbk("最新版本：4.4"));
    ASSERT_NO_FATAL_FAILURE(openWindow());
    EXPECT_EQ(launches, 2);
    EXPECT_EQ(shown()->标签_版本2->text(), QStringLiteral("最新版本：4.4"));
    shown()->close();
    EXPECT_TRUE(QTest::qWaitFor([&] { return closed == 2; }, 5000));
}

TEST_F(SignInOverTheChannel, ASignInSideThatGoesCountsAsClosedAndAnswersNoMoreScripts)
{
    ASSERT_NO_FATAL_FAILURE(openWindow());
    std::optional<QJsonValue> pending;
    remote->runJavaScript(QStringLiteral("1"), [&](const QJsonValue& value) { pending = value; });
    service.reset(); // as when the sign-in process dies, before it has read the script
    ASSERT_TRUE(QTest::qWaitFor([&] { return closed == 1; }, 5000));
    // The callback must still be called when its answer can no longer come, with undefined as the
    // value, so that the code waiting for it can go on.
    ASSERT_TRUE(pending);
    EXPECT_TRUE(pending->isUndefined());
    // A script sent after the end has to be answered as well; if it were not, run() would give an
    // empty optional after its time limit.
    const auto later = run(QStringLiteral("1"));
    ASSERT_TRUE(later);
    EXPECT_TRUE(later->isUndefined());
}

TEST_F(SignInOverTheChannel, TheSignInSideEndsWhenTheProgramGoes)
{
    ASSERT_NO_FATAL_FAILURE(openWindow());
    // Only the program's side is destroyed. The service object lives on and must notice by itself
    // that the other end is gone, give up its window and report that it has finished.
    remote.reset();
    EXPECT_TRUE(QTest::qWaitFor([&] { return finished == 1; }, 5000));
    EXPECT_EQ(shown(), nullptr);
}

} // namespace
} // namespace tavrel
