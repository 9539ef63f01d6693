/*
 * Plays the sign-in, game, login CGI and blog sites, each a WebSite of its own, over one shared
 * WorldState. A sign-in by password or remember-me cookie opens a session and redirects to the
 * game site with account and session cookies; the login CGI turns those cookies into a game key;
 * the blog serves the version and name-table posts. Routes are installed in the constructor,
 * start() opens the ports, and only then does describe() give usable hosts. stop() releases
 * stalled requests before it joins the sites.
 */
#include "sandbox/websites.h"

#include "core/gbk.h"
#include "core/webclient.h"
#include "protocol/codec.h"
#include "sandbox/award.h"
#include "sandbox/gamedata.h"

#include <httplib.h>

#include <map>

namespace tavrel::sandbox {

namespace {

constexpr const char* kHtml = "text/html; charset=gbk";
constexpr const char* kAccountCookie = "account";
constexpr const char* kSessionCookie = "session";
constexpr const char* kRememberCookie = "remember";

// Splits every Cookie header at ';', drops leading spaces and cuts at the first '=', so "a=1;
// b=x=y" gives a the value 1 and b the value x=y. A piece without '=' is skipped, and emplace
// keeps the first value when a name repeats.
std::map<std::string, std::string> cookiesOf(const httplib::Request& request)
{
    std::map<std::string, std::string> cookies;
    for (size_t i = 0; i < request.get_header_value_count("Cookie"); ++i) {
        const std::string header = request.get_header_value("Cookie", i);
        size_t from = 0;
        while (from < header.size()) {
            size_t end = header.find(';', from);
            if (end == std::string::npos) {
                end = header.size();
            }
            std::string pair = header.substr(from, end - from);
            const size_t first = pair.find_first_not_of(' ');
            pair = first == std::string::npos ? std::string() : pair.substr(first);
            const size_t equals = pair.find('=');
            if (equals != std::string::npos) {
                cookies.emplace(pair.substr(0, equals), pair.substr(equals + 1));
            }
            from = end + 1;
        }
    }
    return cookies;
}

// Takes UTF-8 and converts the finished page once, so callers must not pass text already in GBK.
// The result matches the charset in kHtml and in the meta tag.
std::string page(const std::string& titleUtf8, const std::string& bodyUtf8)
{
    return gbk("<!DOCTYPE html>\n<html><head><meta charset=\"gbk\"><title>" + titleUtf8 +
               "</title></head>\n"
               // The program's browser is wider than its frame and clips its edges: keep clear of them.
               "<body style=\"margin:24px 32px\">\n" +
               bodyUtf8 + "\n</body></html>\n");
}

// The note under the sign-in form: which accounts a newcomer may sign in with. The demo accounts
// one by one, the extra ones as a range.
std::string accountsNote(const WorldState& world)
{
    std::string listed;
    for (const DemoAccount& account : world.accounts()) {
        if (account.introduced) {
            listed += std::string(listed.empty() ? "" : "、") + account.number + " / " + account.password + "（" +
                      account.nickname + (account.vip ? "，VIP" : "") + "）";
        }
    }
    std::string note = "试玩帐号（帐号 / 密码）：" + listed + "。";
    // With 3 extra accounts the last number is kFirstExtraAccount + 2; a single one is named alone
    // rather than as a range.
    if (const int extra = world.extraAccounts(); extra > 0) {
        const std::string first = std::to_string(kFirstExtraAccount);
        const std::string last = std::to_string(kFirstExtraAccount + extra - 1);
        note += extra == 1 ? "另有 " + first + "，密码 demo。" : "另有 " + first + " 至 " + last + "，密码均为 demo。";
    }
    return "<p id=\"accounts\" style=\"color:gray;font-size:small\">" + note + "</p>";
}

// The field names u, p and remember are what the POST route reads, and signInFormPost() builds the
// same fields; change all three places together.
std::string signInForm(bool wrongPassword, const std::string& note)
{
    std::string body = "<h1>登录奇林王国</h1>\n";
    if (wrongPassword) {
        body += "<p id=\"error\" style=\"color:red\">帐号或密码不正确，请重新输入。</p>\n";
    }
    body +=
        "<form id=\"loginform\" method=\"post\" action=\"/cgi-bin/login\">\n"
        "<p><label>帐号 <input type=\"text\" id=\"u\" name=\"u\" autocomplete=\"off\"></label></p>\n"
        "<p><label>密码 <input type=\"password\" id=\"p\" name=\"p\"></label></p>\n"
        "<p><label><input type=\"checkbox\" id=\"remember\" name=\"remember\" value=\"1\"> 下次自动登录</label></p>\n"
        "<p><input type=\"submit\" id=\"login_button\" value=\"登 录\"></p>\n"
        "</form>\n" +
        note;
    return page("登录", body);
}

} // namespace

HttpRequest signInFormPost(const Config& config, const std::string& account, const std::string& password, bool remember)
{
    HttpRequest form;
    form.url = "http://" + config.signInHost + "/cgi-bin/login";
    form.method = "POST";
    form.postData = "u=" + account + "&p=" + password + (remember ? "&remember=1" : "");
    return form;
}

// The accounts note is composed here, so the world needs its accounts before the sites are built.
// Routes and handlers go in before start(), as WebSite requires.
WebSites::WebSites(WorldState& world) : m_world(world)
{
    addSignInRoutes();
    addGameWebRoutes();
    addLoginCgiRoutes();
    addBlogRoutes();
    addCommonHandlers(m_signIn, "signin");
    addCommonHandlers(m_gameWeb, "game");
    addCommonHandlers(m_loginCgi, "logincgi");
    addCommonHandlers(m_blog, "blog");
}

WebSites::~WebSites()
{
    stop();
}

bool WebSites::start()
{
    m_world.acceptHolds();
    // Ends at the first site that fails to bind; those already up keep running until stop(), which
    // passes over sites never started.
    return m_signIn.start() && m_gameWeb.start() && m_loginCgi.start() && m_blog.start();
}

void WebSites::stop()
{
    // Must come first: joining waits for the workers, and a held request keeps its worker busy
    // until it is released.
    m_world.releaseHolds();
    m_signIn.stop();
    m_gameWeb.stop();
    m_loginCgi.stop();
    m_blog.stop();
}

// Call after start(): the ports are chosen when the sites bind, and before that host() ends in
// port 0.
void WebSites::describe(Config& config) const
{
    config.signInHost = m_signIn.host();
    config.gameWebHost = m_gameWeb.host();
    config.loginCgiHost = m_loginCgi.host();
    config.blogHost = m_blog.host();
    config.versionPost = {kBlogOwner, kVersionPostId};
    config.mapPost = {kBlogOwner, kMapPostId};
    config.petPost = {kBlogOwner, kPetPostId};
    config.skillPost = {kBlogOwner, kSkillPostId};
}

void WebSites::addCommonHandlers(WebSite& site, const std::string& name)
{
    site.server().set_post_routing_handler([this](const httplib::Request&, httplib::Response& response) {
        if (m_world.scenario().hugeHeaders) {
            response.set_header("X-Padding", std::string(1100, 'p'));
        }
    });
    // The path only: award requests carry the game key in their query.
    site.server().set_logger([this, name](const httplib::Request& request, const httplib::Response& response) {
        std::string detail = name + " " + request.method + " " + request.path;
        if (request.has_param("blogid")) {
            detail += " blogid=" + request.get_param_value("blogid");
        }
        detail += " " + std::to_string(response.status);
        // The account is what the cookie says, not a checked one; a request without the cookie is
        // recorded with an empty account.
        const auto cookies = cookiesOf(request);
        const auto account = cookies.find(kAccountCookie);
        m_world.timeline().record("http", account == cookies.end() ? std::string() : account->second, detail);
    });
    site.server().set_error_handler([](const httplib::Request&, httplib::Response& response) {
        // Leaves a handler's own error text alone; the blog's 404 replies set only a status and
        // get this page.
        if (response.body.empty()) {
            response.set_content(page("404", "<p>没有这个页面</p>"), kHtml);
        }
    });
}

void WebSites::addSignInRoutes()
{
    httplib::Server& server = m_signIn.server();
    // The accounts are the world's for its whole life: the note is written once.
    const std::string note = accountsNote(m_world);
    server.Get("/cgi-bin/login", [this, note](const httplib::Request& request, httplib::Response& response) {
        // A remembered sign-in lands on the game page at once, as the platform's own does.
        const auto cookies = cookiesOf(request);
        if (const auto remembered = cookies.find(kRememberCookie); remembered != cookies.end()) {
            if (const auto number = m_world.accountOfRememberMe(remembered->second, std::chrono::system_clock::now())) {
                m_world.timeline().record("signin", *number, "remember-me accepted");
                landOnGamePage(response, *number);
                return;
            }
            m_world.timeline().record("signin", "", "remember-me refused");
            // Max-Age=0 makes a browser delete the refused cookie, so it is not offered again; the
            // sign-in form follows.
            response.headers.emplace("Set-Cookie", std::string(kRememberCookie) + "=; Max-Age=0; Path=/; HttpOnly");
        }
        response.set_content(signInForm(false, note), kHtml);
    });
    server.Post("/cgi-bin/login", [this, note](const httplib::Request& request, httplib::Response& response) {
        const std::string number = request.get_param_value("u");
        const auto account = m_world.account(number);
        // The form page is GBK, so a browser submits GBK bytes, and the stored password is
        // converted before comparing. An unknown account and a wrong password give the same page.
        if (!account || gbk(account->password) != request.get_param_value("p")) {
            response.set_content(signInForm(true, note), kHtml);
            return;
        }
        if (request.get_param_value("remember") == "1") {
            // One lifetime sets both the token's expiry in the world and the cookie's Max-Age;
            // keep the two together.
            const auto lifetime = m_world.scenario().rememberMeLifetime;
            const std::string remembered = m_world.issueRememberMe(number, std::chrono::system_clock::now() + lifetime);
            m_world.timeline().record("signin", number, "remember-me issued");
            response.headers.emplace("Set-Cookie", std::string(kRememberCookie) + "=" + remembered + "; Max-Age=" +
                                                       std::to_string(lifetime.count()) + "; Path=/; HttpOnly");
        }
        landOnGamePage(response, number);
    });
}

// Both ways of signing in end here. Cookies belong to a host and not to a port, so those set by
// the sign-in site also reach the game and login CGI sites on 127.0.0.1.
void WebSites::landOnGamePage(httplib::Response& response, const std::string& number)
{
    const std::string session = m_world.openSession(number);
    // The headers are a multimap: emplace adds one Set-Cookie line per cookie, beside the
    // remember-me line the POST route may have added.
    response.headers.emplace("Set-Cookie", std::string(kAccountCookie) + "=" + number + "; Path=/");
    response.headers.emplace("Set-Cookie", std::string(kSessionCookie) + "=" + session + "; Path=/; HttpOnly");
    response.set_redirect("http://" + m_gameWeb.host() + "/iframe.html");
}

void WebSites::addGameWebRoutes()
{
    httplib::Server& server = m_gameWeb.server();
    server.Get("/iframe.html", [](const httplib::Request&, httplib::Response& response) {
        response.set_content(page("奇林王国", "<h1>奇林王国</h1><p>欢迎回来！</p>"), kHtml);
    });
    server.Get("/cgi-bin/login", [](const httplib::Request&, httplib::Response& response) {
        response.set_content(page("奇林王国", "<h1>奇林王国</h1><p>登录成功。</p>"), kHtml);
    });
    server.Get(R"(/download/.*)", [](const httplib::Request&, httplib::Response& response) {
        response.set_content(page("下载", "<p>新版本下载</p>"), kHtml);
    });
    registerAwardRoutes(server, m_world);
}

void WebSites::addLoginCgiRoutes()
{
    // Works in order: wait out a stall, answer a forced failure, find the account, record mixed
    // cookies, then refuse or issue a key. Refusals set no HTTP error status and say ret=-1 in the
    // text, so a caller must read ret.
    m_loginCgi.server().Get("/fcgi-bin/login2", [this](const httplib::Request& request, httplib::Response& response) {
        if (!m_world.holdWhile([](const Scenario& s) { return s.stalls.loginCgi; })) {
            return;
        }
        if (m_world.takeLoginCgiFailure()) {
            m_world.timeline().record("login-cgi", "", "refused: failing");
            response.set_content("ret=-1&msg=system busy", "text/plain");
            return;
        }
        const auto cookies = cookiesOf(request);
        // The session cookie alone decides who is asking; the account cookie is a claim that must
        // agree with it.
        const auto session = cookies.find(kSessionCookie);
        const auto claimed = cookies.find(kAccountCookie);
        const auto account = session == cookies.end() ? std::nullopt : m_world.accountOfSession(session->second);
        // Every account keeps its own cookies: one request carrying two accounts' is a client that
        // mixed their jars.
        if (const auto remembered = cookies.find(kRememberCookie); account && remembered != cookies.end()) {
            const auto rememberedAccount =
                m_world.accountOfRememberMe(remembered->second, std::chrono::system_clock::now());
            // A token that names no account is no breach here. A mismatch is recorded but does not
            // itself refuse the request: with matching session and account cookies the key is
            // still issued.
            if (rememberedAccount && *rememberedAccount != *account) {
                m_world.timeline().record("violation", *account,
                                          "login CGI request with the remember-me cookie of " + *rememberedAccount);
            }
        }
        // Unlike the remember-me mismatch, this one also fails the test below, so the request gets
        // a violation entry and then a refusal.
        if (account && claimed != cookies.end() && claimed->second != *account) {
            m_world.timeline().record("violation", *account,
                                      "login CGI request with the account cookie of " + claimed->second);
        }
        // The tests run left to right, so account and claimed are dereferenced only once both are
        // known to exist.
        if (request.get_param_value("platfrom_src") != "2" || !account || claimed == cookies.end() ||
            claimed->second != *account) {
            m_world.timeline().record("login-cgi", "", "refused");
            response.set_content("ret=-1&msg=not signed in", "text/plain");
            return;
        }
        const std::string key = m_world.issueGameKey(*account);
        m_world.timeline().record("login-cgi", *account, "key issued");
        response.set_content("ret=0&angel_uin=" + *account + "&angel_key=" + key + "&skey=" + m_world.issueSkey(),
                             "text/plain");
    });
}

void WebSites::addBlogRoutes()
{
    m_blog.server().Get(
        "/cgi-bin/blognew/blog_output_data", [this](const httplib::Request& request, httplib::Response& response) {
            const std::string blogId = request.get_param_value("blogid");
            if (request.get_param_value("uin") != kBlogOwner) {
                response.status = 404;
                return;
            }
            const bool nameTable = blogId == kMapPostId || blogId == kPetPostId || blogId == kSkillPostId;
            if (nameTable && !m_world.holdWhile([](const Scenario& s) { return s.stalls.nameTables; })) {
                return;
            }
            std::string body;
            if (blogId == kVersionPostId) {
                const Scenario scenario = m_world.scenario();
                const std::string version = scenario.publishedVersion;
                // Dropping the marker replaces just the opening text; the version and the closing
                // bracket remain, so a reader searching for the marker finds none.
                const std::string marker = scenario.dropVersionMarker ? "版本：" : "版本[Vre：";
                body = page("奇林王国脱机辅助", "<div class=\"blog\"><p>" + marker + version +
                                                    "]</p>\n<p>下载地址[<a href=\"http://" + m_gameWeb.host() +
                                                    "/download/tavrel-" + version +
                                                    ".zip\" target=\"_blank\">点此下载</a>]</p></div>");
            } else if (blogId == kMapPostId) {
                // The names stand between two copies of one marker, so a reader can cut them out
                // only while the names themselves do not contain it.
                body = page("地图", "<div class=\"blog\">【地图】" + gamedata::mapNamesText() + "【地图】</div>");
            } else if (blogId == kPetPostId) {
                body = page("宠物", "<div class=\"blog\">【宠】" + gamedata::petNamesText() + "【宠】</div>");
            } else if (blogId == kSkillPostId) {
                // The skill names become GBK bytes and then hex, plain ASCII that page() passes
                // through unchanged, between two fixed runs of letters.
                body = page("技能", "<div class=\"blog\">PFHWAPFHWAPFWHAFHAPFH" +
                                        codec::bytesToHex(gbk(gamedata::skillNamesText())) + "LKXYNBWDL</div>");
            } else {
                response.status = 404;
                return;
            }
            response.set_content(body, kHtml);
        });
}

} // namespace tavrel::sandbox
