/*
 * Builds the sign-in address and the two landing addresses once, at construction, then turns a
 * reported landing into a fixed sequence. The name downloads start, the browser is hidden, the
 * version check and the main window are awaited in turn, and the login window goes last. A step
 * without a callback is skipped.
 */
#include "login/signin.h"

namespace tavrel {

namespace {

std::string firstLandingPage(const Config& config)
{
    return "http://" + config.gameWebHost + "/iframe.html";
}

// The landing page's address as the sign-in query carries it: only the "://" is encoded.
std::string encodedLandingPage(const Config& config)
{
    return "http%3A%2F%2F" + config.gameWebHost + "/iframe.html";
}

} // namespace

std::string signInAddress(const Config& config)
{
    // The landing page goes in twice: as s_url, and inside qlogin_param behind "u1%3D", an encoded
    // "u1=", so that its equals sign stays part of the parameter's value.
    return "http://" + config.signInHost +
           "/cgi-bin/login?link_target=blank&appid=37000201&hide_title_bar=1&s_url=" + encodedLandingPage(config) +
           "&f_url=loginerroralert&target=parent&qtarget=parent&qlogin_jumpname=jump&qlogin_param=u1%3D" +
           encodedLandingPage(config) + "&css=";
}

std::array<std::string, 2> signInLandingPages(const Config& config)
{
    return {firstLandingPage(config), "http://" + config.gameWebHost + "/cgi-bin/login"};
}

SignIn::SignIn(const Config& config, SignInView& view, Clock& clock, Steps steps)
    : m_view(view), m_steps(std::move(steps)), m_address(signInAddress(config)),
      m_landingPages(signInLandingPages(config)), m_jobs(clock)
{
}

QCoro::Task<> SignIn::onAddressReported(std::string address)
{
    if (address != m_landingPages[0] && address != m_landingPages[1]) {
        co_return;
    }
    if (m_landing) {
        co_return;
    }
    // Set before the first co_await: a second landing page reported during the waits below finds
    // it true and starts nothing.
    m_landing = true;
    if (m_steps.startRemoteData) {
        m_steps.startRemoteData();
    }
    m_view.browserVisible.set(false);
    if (m_steps.versionCheck) {
        const bool goOn = co_await cancellable(m_steps.versionCheck(), m_jobs.token());
        if (!goOn) {
            // m_landing stays true on this path, so no later report begins another landing.
            co_return; // the program has ended
        }
    }
    if (m_steps.createMainWindow) {
        co_await cancellable(m_steps.createMainWindow(), m_jobs.token());
    }
    if (m_steps.destroyLoginWindow) {
        m_steps.destroyLoginWindow();
    }
    m_landing = false;
}

} // namespace tavrel
