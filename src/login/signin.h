#pragma once

#include "core/clock.h"
#include "core/config.h"
#include "core/jobscope.h"
#include "core/signinview.h"

#include <QCoroTask>

#include <array>
#include <functional>
#include <string>

namespace tavrel {

// The platform's sign-in page with its fixed query; the landing page is named in it.
std::string signInAddress(const Config& config);
// The two game pages the browser reaches after a successful sign-in, "http://" + host + path.
std::array<std::string, 2> signInLandingPages(const Config& config);

// The web sign-in: the browser reports every top-level address it reaches, and one of the two
// landing pages hands over to the version check and MainWindow. The landing runs in the sign-in's
// scope, so nothing of it resumes once the sign-in has gone.
class SignIn {
public:
    struct Steps {
        std::function<void()> startRemoteData;           // started, not awaited
        std::function<QCoro::Task<bool>()> versionCheck; // false once the program has ended
        std::function<QCoro::Task<>()> createMainWindow; // its creation runs loginCgi first
        std::function<void()> destroyLoginWindow;
    };

    SignIn(const Config& config, SignInView& view, Clock& clock, Steps steps);

    const std::string& address() const { return m_address; }
    // The landing handler. Addresses are compared byte for byte; a landing reported while another
    // is being handled is ignored.
    QCoro::Task<> onAddressReported(std::string address);
    // The browser reached `address`: the landing handler in the sign-in's scope; returns at once.
    void addressReported(std::string address) { m_jobs.run(onAddressReported(std::move(address))); }
    bool landing() const { return m_landing; }

private:
    SignInView& m_view;
    Steps m_steps;
    std::string m_address;
    std::array<std::string, 2> m_landingPages;
    bool m_landing = false;
    // Last: a landing under way ends before the members it uses go.
    JobScope m_jobs;
};

} // namespace tavrel
