#pragma once

#include "core/clock.h"
#include "core/config.h"
#include "core/jobscope.h"
#include "core/output.h"
#include "core/signinview.h"
#include "core/webclient.h"

#include <QCoroTask>

#include <functional>
#include <string>
#include <string_view>

namespace tavrel {

// What the version post publishes: the version after "版本[Vre：" up to "]", and the download
// address after "下载地址[<a href=" up to "target=" without its double quotes (as written, blanks
// kept). A value whose markers are missing is empty.
struct VersionPost {
    std::string published;
    std::string downloadAddress;
};
VersionPost parseVersionPost(std::string_view body);

// The address of one of the four blog posts on the blog host.
std::string blogPostAddress(const Config& config, const BlogPost& post);

// Compares the program's version with the one the version post publishes. A different version
// tells the player, opens the download page and ends the program.
class VersionCheck {
public:
    // `currentVersion` is this program's; the latest version shows in `view`. `openAddress` hands
    // an address to the system's web browser.
    VersionCheck(const Config& config, std::string currentVersion, SignInView& view, Clock& clock, WebClient& web,
                 Output& output, std::function<void(const std::string&)> openAddress, std::function<void()> endProgram);
    ~VersionCheck() = default;
    VersionCheck(const VersionCheck&) = delete;
    VersionCheck& operator=(const VersionCheck&) = delete;

    // True when the versions are equal; false once the program has been ended. Ends with
    // JobCancelled when the check goes meanwhile.
    QCoro::Task<bool> versionCheck();
    // The download address the post wrote (blanks kept), once a different version was published.
    const std::string& downloadAddress() const { return m_downloadAddress; }

private:
    const Config& m_config;
    const std::string m_currentVersion;
    SignInView& m_view;
    std::string m_downloadAddress;
    WebClient& m_web;
    Output& m_output;
    std::function<void(const std::string&)> m_openAddress;
    std::function<void()> m_endProgram;
    // Last: a check under way ends before the members it uses go.
    JobScope m_jobs;
};

// Only a web address is handed to the system: its "open" would also start a local program or
// file named by a text that comes from a web page.
bool isWebAddress(const std::string& address);

// What may be handed to the system's web browser for `address`: the address without the white
// space around it (the version post writes a blank before "target="), when that is a well-formed
// http or https address; otherwise the empty text.
std::string browserAddress(const std::string& address);

} // namespace tavrel
