#pragma once

#include "core/config.h"
#include "sandbox/website.h"
#include "sandbox/worldstate.h"

#include <string>

namespace httplib {
struct Response;
}

namespace tavrel {
struct HttpRequest;
}

namespace tavrel::sandbox {

// The web side of the world, each site on its own loopback port:
// - the platform's sign-in site: the form at "/cgi-bin/login", with a note under it naming the
//   demo accounts with their passwords and the range of the extra ones; an account's number and
//   password set the sign-in cookies and redirect to the game's "/iframe.html";
// - the game's web site: both landing pages, a download page, and whatever routes other parts of
//   the world add before `start()` (the award endpoints);
// - the login CGI "/fcgi-bin/login2?platfrom_src=2": account, a new game key and skey, only for a
//   valid sign-in cookie (one WorldState::expireSignIn has not expired), each call recorded as
//   "login-cgi"; while `loginCgiFailures` lasts it answers without the keys;
// - the blog with the four posts (version and download link, map, pet and skill names).
// Pages are GBK. Every request is recorded in the timeline as "http" (never with cookie values or
// keys). Scenario switches: `stalls.loginCgi` and `stalls.nameTables` hold the login CGI's and the
// three name posts' replies while they are on (the award routes have their own, see award.h),
// `hugeHeaders` pads every reply's headers past 1,024 bytes, `publishedVersion` and
// `dropVersionMarker` shape the version post.
// The sign-in form as a browser posts it (下次自动登录 ticked when `remember`): a client that follows
// the answer lands on the game page with the account's sign-in cookies in its jar.
HttpRequest signInFormPost(const Config& config, const std::string& account, const std::string& password,
                           bool remember = false);

class WebSites {
public:
    // The blog posts' owner and identifiers.
    static constexpr const char* kBlogOwner = "622001";
    static constexpr const char* kVersionPostId = "1001";
    static constexpr const char* kMapPostId = "1002";
    static constexpr const char* kPetPostId = "1003";
    static constexpr const char* kSkillPostId = "1004";

    explicit WebSites(WorldState& world);
    ~WebSites();

    // The game web site, for routes other parts of the world serve there; add them before start.
    WebSite& gameWeb() { return m_gameWeb; }

    bool start();
    // Releases every reply held back (of the resource server too) and stops all sites.
    void stop();

    // Fills the hosts and posts of `config`.
    void describe(Config& config) const;

private:
    void addSignInRoutes();
    // A fresh session for the account and the way on to the game page.
    void landOnGamePage(httplib::Response& response, const std::string& number);
    void addGameWebRoutes();
    void addLoginCgiRoutes();
    void addBlogRoutes();
    void addCommonHandlers(WebSite& site, const std::string& name);

    WorldState& m_world;
    WebSite m_signIn;
    WebSite m_gameWeb;
    WebSite m_loginCgi;
    WebSite m_blog;
};

} // namespace tavrel::sandbox
