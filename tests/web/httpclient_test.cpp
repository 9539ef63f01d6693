/*
 * Runs the web client against an HTTP server in the same process. The echo handlers return each
 * request as text, so a test can search the body for the lines the client sent. request(), get()
 * and read() block on the client's coroutines while the event loop keeps running; tests of aborts
 * and stops start the coroutines themselves and watch runningTransfers(). The cookie jar is shared
 * between fixture and client, so tests can fill it directly and see the effect on the next
 * request.
 */
#include "web/curlwebclient.h"

#include "core/jobscope.h"

#include "httptestserver.h"

#include <QCoroTask>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

// Requests and cookies are written with designated initializers; the fields left out keep their
// defaults on purpose.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace tavrel {
namespace {

using namespace std::chrono_literals;

// Has no line break at the end, because echo() puts each header on a line of its own and tests add
// the newlines to match whole lines.
const std::string kAccept =
    "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, application/x-shockwave-flash, "
    "application/vnd.ms-excel, application/vnd.ms-powerpoint, application/msword, */*";

// What the server received, one line per item: the request line, every header, then the body.
void echo(const httplib::Request& request, httplib::Response& response)
{
    std::string text = request.method + " " + request.target + " " + request.version + "\n";
    for (const auto& [name, value] : request.headers) {
        // httplib adds the addresses and ports of both ends as extra headers. The client never
        // sent them, so they are left out.
        if (name.starts_with("REMOTE_") || name.starts_with("LOCAL_")) {
            continue;
        }
        text += name + ": " + value + "\n";
    }
    // The body comes last with nothing after it, so ends_with("BODY ") proves that it was empty.
    text += "BODY " + request.body;
    response.set_content(text, "text/plain");
}

// The search resumes one character after the start of each hit, so overlapping hits count too.
size_t occurrences(const std::string& text, const std::string& sought)
{
    size_t count = 0;
    for (size_t at = text.find(sought); at != std::string::npos; at = text.find(sought, at + 1)) {
        ++count;
    }
    return count;
}

HttpRequest to(std::string url)
{
    HttpRequest request;
    request.url = std::move(url);
    return request;
}

// Awaits a transfer on its own and adds its body to `bodies` when it ends; the list outlives a
// test that gives up waiting.
QCoro::Task<> keepBody(QCoro::Task<std::string> transfer, std::shared_ptr<std::vector<std::string>> bodies)
{
    // Task and list are taken by value and therefore live in the coroutine's frame during this
    // wait.
    std::string body = co_await transfer;
    bodies->push_back(std::move(body));
}

// Each test has its own server, jar and client. Members are destroyed in reverse order, so the
// client ends its transfers while the server still exists, and the jar must be declared before the
// client that is built from it.
class HttpClientTest : public ::testing::Test {
protected:
    HttpClientTest()
        : server([](httplib::Server& s, test::HttpTestServer& self) {
              // Counting in the logger covers every route, so no handler has to count for itself.
              s.set_logger([&self](const httplib::Request&, const httplib::Response&) { self.countRequest(); });
              s.Get("/echo.*", echo);
              s.Post("/echo.*", echo);
              // PUT is served too, so a client that did send one would get an echo and fail the
              // test, not an empty body.
              s.Put("/echo.*", echo);
              s.Get("http://.*", echo); // requests through a proxy name the whole address
              s.Get("/hang", [&self](const httplib::Request&, httplib::Response& r) {
                  self.hold();
                  r.set_content("late", "text/plain");
              });
              s.Get("/slow", [&self](const httplib::Request&, httplib::Response& r) {
                  self.hold(1500ms);
                  r.set_content("late", "text/plain");
              });
              s.Get("/missing", [](const httplib::Request&, httplib::Response& r) {
                  r.status = 404;
                  r.set_content("<html>no such page</html>", "text/html");
              });
              s.Get("/big-headers", [](const httplib::Request&, httplib::Response& r) {
                  // The padding alone is longer than the 1024 characters from which received
                  // headers are replaced by spaces.
                  r.set_header("X-Padding", std::string(1200, 'p'));
                  r.set_content("body survives", "text/plain");
              });
              s.Get("/redirect",
                    [](const httplib::Request&, httplib::Response& r) { r.set_redirect("/echo/after-redirect"); });
              s.Get("/set-cookies", [](const httplib::Request&, httplib::Response& r) {
                  r.set_header("Set-Cookie", "session=abc123; Path=/");
                  // The headers are a multimap, so this adds a second Set-Cookie line beside the
                  // first. Its path keeps it out of requests to /echo.
                  r.headers.emplace("Set-Cookie", "narrow=n1; Path=/narrow");
                  r.set_content("ok", "text/plain");
              });
              s.Get("/no-length", [](const httplib::Request&, httplib::Response& r) {
                  // The provider is called repeatedly after this handler has returned, so its
                  // counter must be shared and not a local variable.
                  auto sent = std::make_shared<int>(0);
                  r.set_content_provider("application/octet-stream", [sent](size_t, httplib::DataSink& sink) {
                      if (*sent < 30) {
                          // The letter tells which chunk a byte belongs to: chunk 0 is all a,
                          // chunk 25 all z, and chunk 26 starts again at a.
                          const std::string chunk(1000, static_cast<char>('a' + *sent % 26));
                          sink.write(chunk.data(), chunk.size());
                          ++*sent;
                      } else {
                          sink.done();
                      }
                      return true;
                  });
              });
          }),
          cookies(std::make_shared<CookieJar>()), client(cookies)
    {
    }

    std::string request(HttpRequest r) { return QCoro::waitFor(client.httpRequest(std::move(r))); }
    std::string get(const std::string& url) { return request(to(url)); }
    std::string read(const std::string& address) { return QCoro::waitFor(client.readUrl(address)); }

    test::HttpTestServer server;
    std::shared_ptr<CookieJar> cookies;
    CurlWebClient client;
};

TEST_F(HttpClientTest, GetCarriesTheFixedAgentVersionAndDefaultLines)
{
    // The address has no scheme, so this also shows that httpRequest accepts one without it and
    // repeats it unchanged as the Referer.
    const std::string url = server.hostAndPort() + "/echo/x?a=1&b=2";
    const std::string seen = get(url);
    EXPECT_TRUE(seen.starts_with("GET /echo/x?a=1&b=2 HTTP/1.1\n")) << seen;
    EXPECT_NE(seen.find("\nUser-Agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)\n"), std::string::npos);
    EXPECT_EQ(occurrences(seen, "\n" + kAccept + "\n"), 1u) << seen;
    EXPECT_NE(seen.find("\nReferer: " + url + "\n"), std::string::npos) << seen;
    EXPECT_NE(seen.find("\nAccept-Language: zh-cn\n"), std::string::npos);
    EXPECT_NE(seen.find("\nHost: " + server.hostAndPort() + "\n"), std::string::npos) << seen;
    EXPECT_EQ(seen.find("Content-Type"), std::string::npos);
}

TEST_F(HttpClientTest, CallerLinesReplaceDefaultsWhateverTheirCase)
{
    const std::string seen = request(
        {.url = server.base() + "/echo", .method = "get", .extraHeaders = "accept: text/html\r\nX-Extra: 1\r\n"});
    EXPECT_TRUE(seen.starts_with("GET /echo HTTP/1.1\n")) << seen;
    // Leaving out the first letter finds both Accept and accept. Accept-Language does not match,
    // as no colon follows its first word.
    EXPECT_EQ(occurrences(seen, "ccept: "), 1u) << seen;
    EXPECT_NE(seen.find("\naccept: text/html\n"), std::string::npos) << seen;
    EXPECT_NE(seen.find("\nX-Extra: 1\n"), std::string::npos);
}

TEST_F(HttpClientTest, PostSendsTheDataWithItsTypeAndLength)
{
    std::string seen = request({.url = server.base() + "/echo/post", .method = "Post", .postData = "a=1&b=2"});
    EXPECT_TRUE(seen.starts_with("POST /echo/post HTTP/1.1\n")) << seen;
    EXPECT_NE(seen.find("\nContent-Type: application/x-www-form-urlencoded\n"), std::string::npos) << seen;
    EXPECT_EQ(occurrences(seen, "Content-Length: 7\n"), 1u) << seen;
    EXPECT_TRUE(seen.ends_with("BODY a=1&b=2")) << seen;

    // Without data the method stays POST, but no type is sent.
    seen = request({.url = server.base() + "/echo/empty", .method = "POST"});
    EXPECT_TRUE(seen.starts_with("POST /echo/empty HTTP/1.1\n")) << seen;
    EXPECT_EQ(seen.find("Content-Type"), std::string::npos) << seen;
    EXPECT_TRUE(seen.ends_with("BODY ")) << seen;

    seen = request({.url = server.base() + "/echo/typed",
                    .method = "POST",
                    .extraHeaders = "Content-Type: text/plain\r\nContent-Length: 3\r\n",
                    .postData = "abc"});
    EXPECT_EQ(occurrences(seen, "Content-Type"), 1u) << seen;
    // The caller's length line is passed on and the client's own is added, so two arrive. The type
    // is sent once because the caller's replaces the default.
    EXPECT_EQ(occurrences(seen, "Content-Length: 3\n"), 2u) << seen;
    EXPECT_TRUE(seen.ends_with("BODY abc")) << seen;
}

TEST_F(HttpClientTest, OtherMethodsSendNothing)
{
    // An empty body could also come from a failed request, so the server's count is what proves
    // that nothing was sent.
    const int before = server.requestCount();
    EXPECT_EQ(request({.url = server.base() + "/echo", .method = "PUT", .postData = "x"}), "");
    EXPECT_EQ(server.requestCount(), before);
}

TEST_F(HttpClientTest, CredentialsAndProxyAreUsedOnlyWhenNotBlank)
{
    // Fields that hold only spaces count as not given.
    std::string seen = request({.url = server.base() + "/echo", .userName = "  ", .password = " "});
    EXPECT_EQ(seen.find("Authorization"), std::string::npos) << seen;
    seen = request({.url = server.base() + "/echo", .userName = "player", .password = "pw"});
    EXPECT_NE(seen.find("\nAuthorization: Basic cGxheWVyOnB3\n"), std::string::npos) << seen;

    // Names under .invalid never resolve, so an echo proves that the request went to the proxy,
    // and that the spaces around the proxy's address were trimmed. With a blank proxy the client
    // connects directly, fails at the name and returns an empty body.
    seen = request({.url = "http://far-away.invalid/echo/p", .proxy = " " + server.hostAndPort() + " "});
    EXPECT_TRUE(seen.starts_with("GET http://far-away.invalid/echo/p HTTP/1.1\n")) << seen;
    EXPECT_EQ(request({.url = "http://far-away.invalid/echo/p", .proxy = "   "}), "");
}

TEST_F(HttpClientTest, RedirectsAreFollowedAndTheLastHeadersReported)
{
    std::string headers;
    const std::string seen = request({.url = server.base() + "/redirect", .receivedHeaders = &headers});
    EXPECT_TRUE(seen.starts_with("GET /echo/after-redirect HTTP/1.1\n")) << seen;
    // Two header blocks arrive, first the redirect's and then the target's. Starting with 200
    // shows that only the last one is reported.
    EXPECT_TRUE(headers.starts_with("HTTP/1.1 200 OK\r\n")) << headers;
    EXPECT_TRUE(headers.ends_with("\r\n\r\n"));
}

TEST_F(HttpClientTest, OversizedHeadersGiveSpacesButTheBodyArrives)
{
    std::string headers;
    EXPECT_EQ(request({.url = server.base() + "/big-headers", .receivedHeaders = &headers}), "body survives");
    EXPECT_EQ(headers, std::string(1024, ' '));
}

TEST_F(HttpClientTest, FailuresGiveAnEmptyBody)
{
    // A port nobody listens on: the test server's port after it has gone.
    int closedPort = 0;
    {
        test::HttpTestServer gone([](httplib::Server&, test::HttpTestServer&) {});
        closedPort = gone.port();
    }
    EXPECT_EQ(get("http://127.0.0.1:" + std::to_string(closedPort) + "/echo"), "");
    // A host name cannot contain a space, and 70000 is above the highest port, 65535.
    EXPECT_EQ(get("http://bad host/echo"), "");
    EXPECT_EQ(get("http://127.0.0.1:70000/echo"), "");
    // The status does not matter: an error page is a body.
    EXPECT_EQ(get(server.base() + "/missing"), "<html>no such page</html>");
}

TEST_F(HttpClientTest, ADeadRequestEndsAtItsDeadlineWhileTheEventLoopRuns)
{
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(20);
    QElapsedTimer elapsed;
    elapsed.start();
    EXPECT_EQ(request({.url = server.base() + "/hang", .timeoutSeconds = 1}), "");
    // Timer events kept arriving during the whole wait; the deadline did not move.
    EXPECT_GE(elapsed.elapsed(), 1000);
    // Wide enough for a slow machine, yet far below the 90 seconds a request gets by default, so
    // the one-second timeout must have taken effect.
    EXPECT_LT(elapsed.elapsed(), 10000);
    // A 20 ms timer can fire about 50 times in one second. Ten is enough to show that the loop was
    // not blocked and leaves room for a busy machine.
    EXPECT_GE(ticks, 10);
}

TEST_F(HttpClientTest, ALateAnswerNeverReachesTheCaller)
{
    // The starting text shows that a failed request clears the caller's headers and does not leave
    // them as they were.
    std::string headers = "untouched";
    EXPECT_EQ(request({.url = server.base() + "/slow", .timeoutSeconds = 1, .receivedHeaders = &headers}), "");
    EXPECT_EQ(headers, "");
    // Let the late answer arrive; a new request still works.
    QEventLoop loop;
    // The answer comes 1500 ms after the request, and the client gave up after about 1000. Waiting
    // 800 ms more passes that moment while the client is still alive.
    QTimer::singleShot(800, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_EQ(get(server.base() + "/missing"), "<html>no such page</html>");
}

TEST_F(HttpClientTest, AStalledReadGivesUpAtItsDeadlineAndItsTransferEnds)
{
    CurlWebClient shortened(cookies, 500ms);
    QElapsedTimer elapsed;
    elapsed.start();
    auto bodies = std::make_shared<std::vector<std::string>>();
    auto read = keepBody(shortened.readUrl(server.base() + "/hang"), bodies);
    // Unlike QCoro::waitFor without a limit, this fails after 10 seconds if the deadline never
    // ends the read.
    ASSERT_TRUE(QTest::qWaitFor([&] { return bodies->size() == 1; }, 10000));
    EXPECT_EQ(bodies->front(), "");
    EXPECT_GE(elapsed.elapsed(), 500);
    // The caller gets its result before the transfer itself has ended, so the count needs a
    // separate wait.
    EXPECT_TRUE(QTest::qWaitFor([&] { return shortened.runningTransfers() == 0; }, 5000));
    // The client still reads.
    EXPECT_EQ(QCoro::waitFor(shortened.readUrl(server.base() + "/missing")), "<html>no such page</html>");
}

TEST_F(HttpClientTest, AbortingEndsEveryRunningTransferWithAnEmptyBody)
{
    auto bodies = std::make_shared<std::vector<std::string>>();
    auto first = keepBody(client.readUrl(server.base() + "/hang"), bodies);
    auto second = keepBody(client.readUrl(server.base() + "/hang"), bodies);
    auto third = keepBody(client.httpRequest(to(server.base() + "/hang")), bodies);
    // The event loop has not run yet: a transfer is counted as soon as its coroutine is started.
    EXPECT_EQ(client.runningTransfers(), 3u);
    QTest::qWait(200); // under way

    client.abortTransfers();
    // Long before any deadline (30 s for a read, 90 s for a request).
    ASSERT_TRUE(QTest::qWaitFor([&] { return bodies->size() == 3; }, 10000));
    EXPECT_EQ(*bodies, std::vector<std::string>(3, ""));
    EXPECT_TRUE(QTest::qWaitFor([&] { return client.runningTransfers() == 0; }, 5000));
}

TEST_F(HttpClientTest, AStopEndsTheWaitAtOnceAndTheTransferSoonAfter)
{
    const std::string hang = server.base() + "/hang";
    // Every transfer is stopped once under way and once before it starts.
    struct Case {
        const char* name;
        // Holds a function and not a task, because a task starts running when it is created and
        // the stop has to come before or after that moment.
        std::function<QCoro::Task<std::string>(std::stop_token)> start;
        bool underWay;
    };
    const Case cases[] = {
        {"read under way", [&](std::stop_token stop) { return client.readUrl(hang, std::move(stop)); }, true},
        {"request under way", [&](std::stop_token stop) { return client.httpRequest(to(hang), std::move(stop)); },
         true},
        {"read stopped first", [&](std::stop_token stop) { return client.readUrl(hang, std::move(stop)); }, false},
        {"request stopped first", [&](std::stop_token stop) { return client.httpRequest(to(hang), std::move(stop)); },
         false},
    };
    RealClock clock;
    JobScope jobs(clock);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::stop_source stop;
        std::string outcome;
        // The coroutine reaches stop, outcome and c by reference through this closure, so all of
        // them must outlive it. They do as long as the wait ends within the round.
        auto await = [&]() -> QCoro::Task<> {
            try {
                co_await c.start(stop.get_token());
                outcome = "answered";
            } catch (const JobCancelled&) {
                // A stop arrives as an exception, which keeps it apart from failures and timeouts,
                // where the caller gets an empty body.
                outcome = "cancelled";
            }
        };
        if (c.underWay) {
            jobs.run(await());
            QTest::qWait(200);
            EXPECT_EQ(client.runningTransfers(), 1u);
            stop.request_stop();
        } else {
            stop.request_stop();
            jobs.run(await());
            // With a token that is already stopped, no transfer is started at all.
            EXPECT_EQ(client.runningTransfers(), 0u);
        }
        // No event loop runs between the stop and this check. For a transfer under way, the wait
        // must therefore end inside request_stop() itself.
        EXPECT_EQ(outcome, "cancelled");
        // The worker notices at its next progress check, long before any deadline.
        EXPECT_TRUE(QTest::qWaitFor([&] { return client.runningTransfers() == 0; }, 5000));
    }
}

TEST_F(HttpClientTest, TheClientsEndStopsItsTransfersBeforeItGoes)
{
    {
        CurlWebClient ending(cookies);
        auto read = ending.readUrl(server.base() + "/hang");
        QTest::qWait(200);
        EXPECT_EQ(ending.runningTransfers(), 1u);
    }
    // No worker thread holds the cookie jar any more: only this test and the fixture's client do.
    EXPECT_EQ(cookies.use_count(), 2);
}

TEST_F(HttpClientTest, CookiesSetByResponsesTravelWithLaterRequestsByPath)
{
    EXPECT_EQ(get(server.base() + "/set-cookies"), "ok");
    std::string seen = get(server.base() + "/echo");
    // Matching the whole line shows that session is the only cookie sent: /echo does not lie under
    // the path /narrow of the other one.
    EXPECT_NE(seen.find("\nCookie: session=abc123\n"), std::string::npos) << seen;
    // Stored once, without its attributes glued to the value.
    EXPECT_EQ(occurrences(seen, "session="), 1u);
    EXPECT_EQ(seen.find("Path"), std::string::npos);
    // readUrl uses the same store.
    seen = read(server.base() + "/echo/read");
    EXPECT_NE(seen.find("\nCookie: session=abc123\n"), std::string::npos) << seen;
}

TEST_F(HttpClientTest, MirroredBrowserCookiesAreSentAndRemoved)
{
    cookies->setCookie({.domain = "127.0.0.1", .path = "/", .name = "signin", .value = "s3cret", .httpOnly = true});
    cookies->setCookie({.domain = ".other.example", .path = "/", .name = "elsewhere", .value = "x"});
    // Belongs to /echo/deep and what lies below it. The whole-line match for /echo shows it is not
    // sent there, while /echo/deep/x gets it.
    cookies->setCookie({.domain = "127.0.0.1", .path = "/echo/deep", .name = "deep", .value = "d"});
    std::string seen = get(server.base() + "/echo");
    EXPECT_NE(seen.find("\nCookie: signin=s3cret\n"), std::string::npos) << seen;
    EXPECT_EQ(seen.find("elsewhere"), std::string::npos);
    seen = get(server.base() + "/echo/deep/x");
    EXPECT_NE(seen.find("deep=d"), std::string::npos) << seen;

    cookies->removeCookie("127.0.0.1", "/", "signin");
    seen = get(server.base() + "/echo");
    EXPECT_EQ(seen.find("signin"), std::string::npos) << seen;
    // A value containing a tab is refused, and the return value says so.
    EXPECT_FALSE(cookies->setCookie({.domain = "127.0.0.1", .path = "/", .name = "bad", .value = "a\tb"}));
}

TEST_F(HttpClientTest, AnAccountsCopyOfTheSignInCookiesIsItsOwn)
{
    // The sign-in's store holds the browser's cookies; the account's client gets a copy.
    cookies->setCookie({.domain = "127.0.0.1", .path = "/", .name = "signin", .value = "s3cret", .httpOnly = true});
    cookies->setCookie({.domain = "127.0.0.1", .path = "/", .name = "old", .value = "o"});
    auto own = std::make_shared<CookieJar>();
    own->setCookie({.domain = "127.0.0.1", .path = "/", .name = "before", .value = "b"});
    // Replaces the contents and does not merge them: before disappears, and signin and old are the
    // two keys counted at the end.
    own->replaceWith(*cookies);
    CurlWebClient account(own);
    std::string seen = QCoro::waitFor(account.httpRequest({.url = server.base() + "/echo"}));
    EXPECT_NE(seen.find("signin=s3cret"), std::string::npos) << seen;
    EXPECT_EQ(seen.find("before"), std::string::npos) << "its own cookies are gone";
    // A later sign-in of another account changes the sign-in's store, not the copy.
    cookies->setCookie({.domain = "127.0.0.1", .path = "/", .name = "signin", .value = "other"});
    seen = QCoro::waitFor(account.httpRequest({.url = server.base() + "/echo"}));
    EXPECT_NE(seen.find("signin=s3cret"), std::string::npos) << seen;
    EXPECT_EQ(own->cookieKeys().size(), 2u);
}

TEST_F(HttpClientTest, ReadUrlIsAPlainGetWhateverTheStatus)
{
    const std::string seen = read(server.base() + "/echo/r?x=1");
    // readUrl speaks HTTP/1.0 and sends a short Accept line, where httpRequest uses 1.1 and the
    // long list.
    EXPECT_TRUE(seen.starts_with("GET /echo/r?x=1 HTTP/1.0\n")) << seen;
    EXPECT_NE(seen.find("\nAccept: */*\n"), std::string::npos) << seen;
    EXPECT_EQ(read(server.base() + "/missing"), "<html>no such page</html>");
    // Differs from httpRequest, which takes an address without a scheme.
    EXPECT_EQ(read(server.hostAndPort() + "/missing"), ""); // no scheme: cannot be split
    const std::string whole = read(server.base() + "/no-length");
    ASSERT_EQ(whole.size(), 30000u);
    // 30 chunks of 1000 bytes make 30000. Offset 29000 is the start of chunk 29, and 29 % 26 = 3
    // gives the letter d, so the last chunk arrived in its place.
    EXPECT_EQ(whole.substr(29000, 3), "ddd");
}

} // namespace
} // namespace tavrel
