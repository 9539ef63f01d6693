/*
 * Downloads the version post, cuts the published version and the download address out of it, and
 * compares the version with the program's own as plain text. On a match the view shows the version
 * and the caller may go on. Otherwise the player gets a message, the address is filtered before it
 * reaches the web browser, and the program is ended.
 */
#include "login/versioncheck.h"

#include "core/gbk.h"
#include "core/text.h"

#include <QString>
#include <QUrl>

namespace tavrel {

std::string blogPostAddress(const Config& config, const BlogPost& post)
{
    return "http://" + config.blogHost + "/cgi-bin/blognew/blog_output_data?uin=" + post.uin + "&blogid=" + post.blogId;
}

VersionPost parseVersionPost(std::string_view body)
{
    const std::string post = text::textOfBytes(body);
    VersionPost parsed;
    parsed.published = text::textBetween(post, gbk("版本[Vre："), "]");
    // From `"X" target=` the cut gives `"X" ` and dropping the quotes leaves `X ` with its blank,
    // which browserAddress() trims later.
    parsed.downloadAddress = text::replaceAll(text::textBetween(post, gbk("下载地址[<a href="), "target="), "\"");
    return parsed;
}

bool isWebAddress(const std::string& address)
{
    const std::string scheme = text::toLower(text::left(address, 8));
    if (!scheme.starts_with("http://") && !scheme.starts_with("https://")) {
        return false;
    }
    for (const char c : address) {
        // Where char is signed, bytes from 0x80 up are negative and would count as control
        // characters without the cast.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
            return false;
        }
    }
    return true;
}

std::string browserAddress(const std::string& address)
{
    constexpr std::string_view kWhiteSpace = " \t\r\n\v\f";
    const std::size_t first = address.find_first_not_of(kWhiteSpace);
    // Nothing but white space, or nothing at all: substr() below would throw if it started at
    // npos.
    if (first == std::string::npos) {
        return {};
    }
    // For " ab " first is 1 and the last match 2, so the length is 2 - 1 + 1 = 2.
    const std::string trimmed = address.substr(first, address.find_last_not_of(kWhiteSpace) - first + 1);
    if (!isWebAddress(trimmed)) {
        return {};
    }
    // StrictMode has QUrl refuse malformed text that its default mode would try to repair.
    const QUrl url(QString::fromStdString(trimmed), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        return {};
    }
    return trimmed;
}

VersionCheck::VersionCheck(const Config& config, std::string currentVersion, SignInView& view, Clock& clock,
                           WebClient& web, Output& output, std::function<void(const std::string&)> openAddress,
                           std::function<void()> endProgram)
    : m_config(config), m_currentVersion(std::move(currentVersion)), m_view(view), m_web(web), m_output(output),
      m_openAddress(std::move(openAddress)), m_endProgram(std::move(endProgram)), m_jobs(clock)
{
}

QCoro::Task<bool> VersionCheck::versionCheck()
{
    HttpRequest request;
    request.url = blogPostAddress(m_config, m_config.versionPost);
    const std::string body = co_await m_web.httpRequest(std::move(request), m_jobs.token());
    VersionPost post = parseVersionPost(body);
    const std::string& published = post.published;

    // A text of three bytes, such as "1.2", is not shown here; on a match the line is set below
    // with its label.
    if (published.size() != 3) {
        m_view.latestVersionLine.set(published);
    }
    // Any difference counts, an older or an empty published version included.
    if (published != m_currentVersion) {
        co_await cancellable(m_output.message(gbk("版本已更新,是否下载最新版本"), gbk("信息：")), m_jobs.token());
        m_downloadAddress = std::move(post.downloadAddress);
        // downloadAddress keeps what the post wrote; only the open call goes without the blanks.
        const std::string address = browserAddress(m_downloadAddress);
        if (!address.empty() && m_openAddress) {
            m_openAddress(address);
        }
        // Reached with or without a usable address: the program ends even when no page was opened.
        m_endProgram();
        co_return false;
    }
    m_view.latestVersionLine.set(gbk("最新版本：") + published);
    co_return true;
}

} // namespace tavrel
