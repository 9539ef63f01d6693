/*
 * Delivers a notification by webhook, Telegram or mail and reports whether it arrived, why not,
 * and whether another attempt makes sense. The three send methods take the same path: check the
 * channel, describe the transfer in a CurlSetup, run it on a worker through runTransfer, turn the
 * CurlAnswer into a Delivery and mask the secrets in its error text. Settings and error texts are
 * GBK; texts are cut while they are GBK and converted to UTF-8 before they are escaped or encoded
 * for sending. Running transfers are counted in a shared object that the destructor aborts and
 * waits on.
 */
#include "web/notificationsender.h"

#include "core/gbk.h"
#include "web/webworkers.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QRandomGenerator>

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <functional>

namespace tavrel {

namespace {

using std::chrono::milliseconds;

constexpr const char* kUserAgent = "Tavrel";
// How long the sender's end waits for aborted transfers: each notices the abort at its next
// progress check, which comes about once a second even while nothing arrives.
constexpr milliseconds kAbortWait{3000};
// The part of a server's answer an error text quotes.
constexpr std::size_t kQuotedCharacters = 200;
constexpr const char* kMask = "***";

// Must match the names webhookBody fills in. A name listed only here would pass checkWebhook and
// then be sent as "{name}".
const char* const kPlaceholders[] = {"account", "event", "text", "time"};

// ---- Texts ----

// The byte length of the GBK character at `at` (a byte of 0x80 or above leads two bytes).
std::size_t characterLength(const std::string& text, std::size_t at)
{
    // `at` must be the start of a character, since the second byte of a pair may look like ASCII.
    // A lone lead byte at the end counts as one, so a loop stepping by this length does not run
    // past the text.
    return static_cast<unsigned char>(text[at]) >= 0x80 && at + 1 < text.size() ? 2 : 1;
}

std::size_t characterCount(const std::string& text)
{
    std::size_t count = 0;
    for (std::size_t at = 0; at < text.size(); at += characterLength(text, at)) {
        ++count;
    }
    return count;
}

std::string jsonEscaped(const std::string& utf8)
{
    std::string escaped;
    for (const char c : utf8) {
        switch (c) {
        case '"':
            escaped += "\\\"";
            break;
        case '\\':
            escaped += "\\\\";
            break;
        case '\n':
            escaped += "\\n";
            break;
        case '\r':
            escaped += "\\r";
            break;
        case '\t':
            escaped += "\\t";
            break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                static const char* const digits = "0123456789abcdef";
                escaped += std::string("\\u00") + digits[(c >> 4) & 0xF] + digits[c & 0xF];
            } else {
                escaped += c;
            }
        }
    }
    return escaped;
}

bool isWordCharacter(char c)
{
    // isalnum is undefined for negative values, hence the cast.
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
}

// Calls `placeholder` with the name of each "{name}" in the template and writes what it gives in
// its place; every other byte is copied.
std::string fillPlaceholders(const std::string& bodyTemplate,
                             const std::function<std::string(const std::string&)>& placeholder)
{
    std::string filled;
    std::size_t at = 0;
    while (at < bodyTemplate.size()) {
        // In {"t":"{text}"} the first brace is followed by a quote, so it is copied as it is,
        // while {text} is replaced. The inserted value is not scanned again: a notification text
        // that contains "{time}" keeps it. "{}" and an unclosed brace are copied too.
        if (bodyTemplate[at] == '{') {
            std::size_t end = at + 1;
            while (end < bodyTemplate.size() && isWordCharacter(bodyTemplate[end])) {
                ++end;
            }
            if (end > at + 1 && end < bodyTemplate.size() && bodyTemplate[end] == '}') {
                filled += placeholder(bodyTemplate.substr(at + 1, end - at - 1));
                at = end + 1;
                continue;
            }
        }
        filled += bodyTemplate[at++];
    }
    return filled;
}

bool isKnownPlaceholder(const std::string& name)
{
    // The array holds C strings, but the comparison with a std::string goes by content.
    return std::ranges::find(kPlaceholders, name) != std::end(kPlaceholders);
}

// Separators stand only between parts that are there: "a", "" and "b" joined by a space give "a
// b".
std::string joinNonEmpty(const std::vector<std::string>& parts, const std::string& separator)
{
    std::string joined;
    for (const std::string& part : parts) {
        if (!part.empty()) {
            joined += (joined.empty() ? "" : separator) + part;
        }
    }
    return joined;
}

// Every secret replaced by "***", the longest first so that a secret holding another goes whole.
std::string masked(std::string text, std::vector<std::string> secrets)
{
    std::ranges::sort(secrets, [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    for (const std::string& secret : secrets) {
        // An empty secret matches at every position, so the loop below would insert masks without
        // end. Callers rely on this and pass an empty string for "no secret".
        if (secret.empty()) {
            continue;
        }
        // The search goes on behind the inserted mask, so a secret made of asterisks is not found
        // again in its own mask.
        for (std::size_t at = text.find(secret); at != std::string::npos;
             at = text.find(secret, at + std::char_traits<char>::length(kMask))) {
            text.replace(at, secret.size(), kMask);
        }
    }
    return text;
}

// A server's text as an error may quote it: GBK, on one line, not too long.
std::string quoted(const std::string& utf8)
{
    std::string line = utf8ToGbk(utf8);
    // Replacing single bytes cannot damage a character, because the second byte of a GBK pair is
    // 0x40 or above.
    std::ranges::replace_if(
        line, [](char c) { return c == '\r' || c == '\n' || c == '\t'; }, ' ');
    const auto first = line.find_first_not_of(' ');
    const auto last = line.find_last_not_of(' ');
    // A text that is empty or all spaces has no first position, and substr would throw on it.
    line = first == std::string::npos ? std::string() : line.substr(first, last - first + 1);
    // The limit counts characters, so the result may take up to twice as many bytes.
    return cutText(line, kQuotedCharacters);
}

// ---- Addresses ----

bool isPlainAscii(const std::string& text)
{
    // Works whether char is signed or not: a byte from 0x80 up fails the first comparison as a
    // negative number or the second as a large one.
    return std::ranges::all_of(text, [](char c) { return c > 0x20 && c < 0x7F; });
}

bool isHostName(const std::string& host)
{
    // The empty test must come first, since front and back need at least one character. Numeric
    // IPv4 addresses pass as well.
    if (host.empty() || host.front() == '.' || host.front() == '-' || host.back() == '-') {
        return false;
    }
    return std::ranges::all_of(
        host, [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-'; });
}

bool isPort(long long port)
{
    return port >= 1 && port <= 65535;
}

// What is wrong with a web address, if anything.
std::optional<std::string> checkWebAddress(const std::string& address)
{
    if (address.empty()) {
        return gbk("请填写地址");
    }
    // Lower case serves the scheme test alone. It has the same length as the address, so the
    // offset found here also fits the original.
    std::string lower = address;
    std::ranges::transform(lower, lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const std::size_t schemeEnd = lower.starts_with("https://") ? 8 : lower.starts_with("http://") ? 7 : 0;
    if (schemeEnd == 0) {
        return gbk("地址必须以 http:// 或 https:// 开头");
    }
    if (!isPlainAscii(address)) {
        return gbk("地址里有空格、中文或其他不能直接用的字符");
    }
    // find_first_of gives the largest size_t when nothing is found, which min turns into the end
    // of the address.
    const std::size_t authorityEnd = std::min(address.find_first_of("/?#", schemeEnd), address.size());
    std::string authority = address.substr(schemeEnd, authorityEnd - schemeEnd);
    // A user name and password before the "@" are dropped first; their colon would otherwise be
    // taken for the one before the port.
    if (const auto at = authority.rfind('@'); at != std::string::npos) {
        authority = authority.substr(at + 1);
    }
    std::string host = authority;
    std::string port;
    // An address in brackets has colons of its own, so a port is sought only behind the bracket.
    // For "[::1]:8080" the bracket closes at 4, the colon is at 5 and the port starts at 6.
    if (authority.starts_with('[')) {
        const auto close = authority.find(']');
        if (close == std::string::npos) {
            return gbk("地址里的主机名不完整");
        }
        host = authority.substr(0, close + 1);
        if (close + 1 < authority.size()) {
            if (authority[close + 1] != ':') {
                return gbk("地址里的主机名不完整");
            }
            port = authority.substr(close + 2);
        }
    } else if (const auto colon = authority.find(':'); colon != std::string::npos) {
        host = authority.substr(0, colon);
        port = authority.substr(colon + 1);
        if (!isHostName(host)) {
            return gbk("地址里的主机名不对");
        }
    } else if (!isHostName(host)) {
        return gbk("地址里没有主机名或主机名不对");
    }
    if (host.empty() || host == "[]") {
        return gbk("地址里没有主机名或主机名不对");
    }
    if (authority.find(':') != std::string::npos &&
        (port.empty() || port.size() > 5 ||
         !std::ranges::all_of(port, [](unsigned char c) { return std::isdigit(c); }) || !isPort(std::stoll(port)))) {
        return gbk("端口必须是 1 到 65535 之间的数");
    }
    return std::nullopt;
}

// A mailbox as the settings take it: local@domain.tld, no display name, no spaces.
bool isMailAddress(const std::string& address)
{
    const auto at = address.find('@');
    // Exactly one "@" is accepted, and not as the first character, so `local` has at least one
    // character when front and back are called below.
    if (at == std::string::npos || at == 0 || address.find('@', at + 1) != std::string::npos) {
        return false;
    }
    const std::string local = address.substr(0, at);
    const std::string domain = address.substr(at + 1);
    const auto localAllowed = [](unsigned char c) {
        return std::isalnum(c) ||
               std::string_view("!#$%&'*+-/=?^_`{|}~.").find(static_cast<char>(c)) != std::string_view::npos;
    };
    if (!std::ranges::all_of(local, localAllowed) || local.front() == '.' || local.back() == '.' ||
        local.find("..") != std::string::npos) {
        return false;
    }
    // isHostName refuses an empty domain, so back is reached only with something in it. The domain
    // needs an inner dot: "a@b" is not accepted.
    return isHostName(domain) && domain.find('.') != std::string::npos && domain.back() != '.' &&
           domain.find("..") == std::string::npos;
}

// ---- Transfers ----

struct CurlSetup {
    std::string url;
    // The schemes libcurl may use for this transfer, as a comma-separated list.
    std::string protocols;
    std::vector<std::string> headers;
    std::string postBody; // HTTP: the body POSTed
    // Mail
    bool mail = false;
    long useSsl = CURLUSESSL_NONE;
    std::string user;
    std::string password;
    std::string from;
    // Bare addresses; transfer adds the angle brackets.
    std::vector<std::string> recipients;
    std::string message;
    // Filled in by runTransfer from the deadline; the send methods leave it at 0.
    long timeoutMs = 0;
};

// `code` decides how the rest is read: the status and body describe an HTTP answer only when it is
// CURLE_OK. `refusal` is filled during mail transfers alone.
struct CurlAnswer {
    CURLcode code = CURLE_OK;
    long status = 0; // HTTP status
    std::string body;
    std::string failure; // the library's own words
    std::string refusal; // the mail server's last refusal
};

// libcurl does not copy the list it is given, so the object must outlive the transfer that uses
// it.
class CurlList {
public:
    ~CurlList() { curl_slist_free_all(m_list); }
    void add(const std::string& line) { m_list = curl_slist_append(m_list, line.c_str()); }
    curl_slist* get() const { return m_list; }

private:
    curl_slist* m_list = nullptr;
};

// The reading position in a message that is being sent. The text is not owned and must stay
// unchanged until the transfer ends.
struct Upload {
    const std::string* data;
    std::size_t sent = 0;
};

size_t appendTo(char* data, size_t size, size_t count, void* target)
{
    // Returning less than the full count would make libcurl end the transfer with a write error.
    static_cast<std::string*>(target)->append(data, size * count);
    return size * count;
}

size_t readFrom(char* buffer, size_t size, size_t count, void* source)
{
    auto* upload = static_cast<Upload*>(source);
    // Hands out at most what is left. A message of 100 bytes read through a 64 byte buffer goes as
    // 64, then 36, then 0, and the 0 tells libcurl that the message is complete.
    const std::size_t part = std::min(size * count, upload->data->size() - upload->sent);
    std::copy_n(upload->data->data() + upload->sent, part, buffer);
    upload->sent += part;
    return part;
}

// Keeps the mail server's last refusal (a 4xx or 5xx reply), never what the program said (its
// sign-in among it). The refusal is the last one: the goodbye after it is not kept.
int keepServerRefusal(CURL*, curl_infotype type, char* data, size_t size, void* target)
{
    if (type == CURLINFO_HEADER_IN && size > 0 && (data[0] == '4' || data[0] == '5')) {
        // The data has no terminator, so the size must be given.
        std::string line(data, size);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
            line.pop_back();
        }
        *static_cast<std::string*>(target) = line;
    }
    return 0;
}

// Blocks its worker thread for the whole exchange. The handle holds plain pointers into `setup`,
// `abandon` and the locals here, so all of them must stay in place until curl_easy_cleanup.
CurlAnswer transfer(const CurlSetup& setup, Abandon& abandon)
{
    CurlAnswer answer;
    CURL* easy = curl_easy_init();
    if (easy == nullptr) {
        answer.code = CURLE_FAILED_INIT;
        return answer;
    }
    // Must exist as long as the handle may write to it, which is why it is declared before the
    // perform call and read before the function returns.
    char failure[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, failure);
    curl_easy_setopt(easy, CURLOPT_URL, setup.url.c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, setup.protocols.c_str());
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_PROXY, "");
    // A redirect is not followed, so the message and any key in the address go to the configured
    // server only. The 3xx status then counts as a failure that is not worth retrying.
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    // The certificate must be valid and must name the host. A failure here is reported by
    // transferFailed as final.
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, setup.timeoutMs);
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, setup.timeoutMs);
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &webworkers::checkAbandoned);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &abandon);

    CurlList headers;
    CurlList recipients;
    Upload upload{&setup.message};
    if (setup.mail) {
        curl_easy_setopt(easy, CURLOPT_USE_SSL, setup.useSsl);
        // Without a user name no sign-in data is set, even when a password is there.
        if (!setup.user.empty()) {
            curl_easy_setopt(easy, CURLOPT_USERNAME, setup.user.c_str());
            curl_easy_setopt(easy, CURLOPT_PASSWORD, setup.password.c_str());
        }
        // The temporary string may go at the end of this statement, because libcurl copies string
        // options.
        curl_easy_setopt(easy, CURLOPT_MAIL_FROM, ("<" + setup.from + ">").c_str());
        for (const std::string& recipient : setup.recipients) {
            recipients.add("<" + recipient + ">");
        }
        curl_easy_setopt(easy, CURLOPT_MAIL_RCPT, recipients.get());
        curl_easy_setopt(easy, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(easy, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(setup.message.size()));
        curl_easy_setopt(easy, CURLOPT_READFUNCTION, &readFrom);
        curl_easy_setopt(easy, CURLOPT_READDATA, &upload);
        // libcurl calls the debug function only in verbose mode. That function also takes the
        // place of the library's own trace output, so the dialogue with the mail server is not
        // printed.
        curl_easy_setopt(easy, CURLOPT_VERBOSE, 1L);
        curl_easy_setopt(easy, CURLOPT_DEBUGFUNCTION, &keepServerRefusal);
        curl_easy_setopt(easy, CURLOPT_DEBUGDATA, &answer.refusal);
    } else {
        curl_easy_setopt(easy, CURLOPT_USERAGENT, kUserAgent);
        for (const std::string& line : setup.headers) {
            headers.add(line);
        }
        // Leaves out the Expect header, with which libcurl would wait for the server's consent
        // before sending a larger body.
        headers.add("Expect:");
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers.get());
        curl_easy_setopt(easy, CURLOPT_POST, 1L);
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(setup.postBody.size()));
        // Unlike most string options this one is not copied. `setup` belongs to the worker's
        // closure and lasts for the whole call.
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, setup.postBody.c_str());
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &appendTo);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, &answer.body);
    }

    // The order matters: the status and the error text can be read only after the transfer and
    // before the handle is released.
    answer.code = curl_easy_perform(easy);
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &answer.status);
    // Not every error code comes with details in the buffer; the general text for the code stands
    // in then.
    answer.failure = failure[0] != '\0' ? failure : curl_easy_strerror(answer.code);
    curl_easy_cleanup(easy);
    return answer;
}

// The three values are, in order, whether it was delivered, the error text and whether a retry is
// worthwhile.
Delivery delivered()
{
    return {true, {}, false};
}

// For settings that failed their check: trying again with the same settings would change nothing.
Delivery refused(std::string reason)
{
    return {false, std::move(reason), false};
}

Delivery noAnswerInTime(milliseconds deadline)
{
    // Rounded up, so 1,500 ms is reported as 2 seconds and a deadline below one second is not
    // shown as 0.
    const auto seconds = std::chrono::ceil<std::chrono::seconds>(deadline).count();
    return {false, gbk("服务器在 ") + std::to_string(seconds) + gbk(" 秒内没有回答"), true};
}

// A transfer that failed before any answer: the library's words, and whether the network may let
// the next attempt through.
Delivery transferFailed(const CurlAnswer& answer, milliseconds deadline)
{
    switch (answer.code) {
    // Gives the same words as a deadline that ran out in the await, since either of the two limits
    // may be noticed first.
    case CURLE_OPERATION_TIMEDOUT:
        return noAnswerInTime(deadline);
    // Failures of the network or of the connection, which may be gone at the next attempt.
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
    case CURLE_SSL_CONNECT_ERROR:
        return {false, gbk("网络错误：") + quoted(answer.failure), true};
    case CURLE_PEER_FAILED_VERIFICATION:
        return {false, gbk("服务器的证书没有通过验证：") + quoted(answer.failure), false};
    // Includes a transfer ended by the abandon check, so an abort does not ask for a retry.
    default:
        return {false, gbk("发送失败：") + quoted(answer.failure), false};
    }
}

// Server errors, too many requests (429) and a request time-out (408) may pass; other codes are
// answers to the request itself. Telegram's own error code is judged by the same rule.
bool httpWorthRetrying(long status)
{
    return status >= 500 || status == 429 || status == 408;
}

// What an HTTP error answer says about itself: a description field of a JSON body, or its text.
std::string describedBy(const std::string& body)
{
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(body));
    if (document.isObject()) {
        // The first of these fields that holds a string wins. When "error" is itself an object and
        // no other field fits, the whole body is quoted instead.
        for (const char* field : {"description", "message", "error", "errmsg", "msg"}) {
            const QJsonValue value = document.object().value(QLatin1String(field));
            if (value.isString()) {
                return quoted(value.toString().toStdString());
            }
        }
    }
    return quoted(body);
}

Delivery httpAnswered(const CurlAnswer& answer, milliseconds deadline)
{
    if (answer.code != CURLE_OK) {
        return transferFailed(answer, deadline);
    }
    if (answer.status >= 200 && answer.status < 300) {
        return delivered();
    }
    // An answer of status 404 that describes itself gives "HTTP 404", a colon and the description;
    // with an empty body only "HTTP 404" is left.
    const std::string description = describedBy(answer.body);
    return {false, "HTTP " + std::to_string(answer.status) + (description.empty() ? "" : gbk("：") + description),
            httpWorthRetrying(answer.status)};
}

Delivery telegramAnswered(const CurlAnswer& answer, milliseconds deadline)
{
    if (answer.code != CURLE_OK) {
        return transferFailed(answer, deadline);
    }
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(answer.body));
    // For a body that is not a JSON object this is an empty object, so the lookups below give
    // their defaults.
    const QJsonObject reply = document.object();
    if (answer.status >= 200 && answer.status < 300 && reply.value(QLatin1String("ok")).toBool()) {
        return delivered();
    }
    if (!document.isObject() || !reply.value(QLatin1String("description")).isString()) {
        return httpAnswered(answer, deadline);
    }
    // The error code in the reply goes before the HTTP status, which serves when the field is
    // missing. A code of 429 makes the delivery worth retrying.
    const long code = reply.value(QLatin1String("error_code")).toInteger(answer.status);
    return {false,
            "Telegram " + std::to_string(code) + gbk("：") +
                quoted(reply.value(QLatin1String("description")).toString().toStdString()),
            httpWorthRetrying(code)};
}

Delivery mailAnswered(const CurlAnswer& answer, milliseconds deadline)
{
    // A refusal noted on the way does not matter once the whole exchange has succeeded.
    if (answer.code == CURLE_OK) {
        return delivered();
    }
    const std::string& reply = answer.refusal;
    // Only a reply that starts with a three-digit code, such as "550 No such user", counts as the
    // server's answer. Otherwise the library's error explains the failure.
    const bool refusal = reply.size() >= 3 && (reply[0] == '4' || reply[0] == '5') &&
                         std::isdigit(static_cast<unsigned char>(reply[1])) &&
                         std::isdigit(static_cast<unsigned char>(reply[2]));
    if (!refusal) {
        return transferFailed(answer, deadline);
    }
    // A 4xx reply is the server's "later"; a refused sign-in or a server without TLS stays refused.
    const bool later = reply[0] == '4' && answer.code != CURLE_LOGIN_DENIED && answer.code != CURLE_USE_SSL_FAILED;
    return {false, gbk("邮件服务器回答：") + quoted(reply), later};
}

std::string base64(const std::string& bytes)
{
    return QByteArray::fromStdString(bytes).toBase64().toStdString();
}

// The subject as RFC 2047 encoded words of whole UTF-8 characters, folded between the words.
std::string encodedSubject(const std::string& utf8)
{
    // With 10 characters in front and 2 behind, a full word comes to 72.
    constexpr std::size_t kBytesPerWord = 45; // 60 base64 characters: each word stays under 75
    std::string encoded;
    std::size_t at = 0;
    while (at < utf8.size()) {
        std::size_t end = std::min(at + kBytesPerWord, utf8.size());
        // Bytes of the form 10xxxxxx continue a character, so the cut moves back to the start of
        // one. With "a" followed by three-byte characters, characters start at 1, 4 and so on up
        // to 43; the cut at 45 therefore moves to 43.
        while (end < utf8.size() && (static_cast<unsigned char>(utf8[end]) & 0xC0) == 0x80) {
            --end;
        }
        // A line break followed by a space continues the header line, and a reader drops it
        // between two encoded words.
        encoded +=
            (encoded.empty() ? "" : "\r\n ") + std::string("=?UTF-8?B?") + base64(utf8.substr(at, end - at)) + "?=";
        at = end;
    }
    return encoded;
}

std::string mailMessage(const MailChannel& channel, const Notification& notification)
{
    // cutText counts GBK characters, so the cut must come before the conversion to UTF-8.
    const std::string subject = gbkToUtf8(cutText(mailSubject(notification), kMailMaxSubjectCharacters));
    std::string body = gbkToUtf8(cutText(mailBody(notification), kMailMaxBodyCharacters));
    std::string canonical;
    // Mail text needs CRLF line ends. A lone "\n" gets its "\r", while an existing pair is kept:
    // "a\nb\r\nc" becomes "a\r\nb\r\nc".
    for (const char c : body) {
        if (c == '\n' && (canonical.empty() || canonical.back() != '\r')) {
            canonical += '\r';
        }
        canonical += c;
    }
    std::string to;
    for (const std::string& recipient : channel.recipients) {
        to += (to.empty() ? "" : ", ") + recipient;
    }
    // Relies on checkMail having accepted the sender, so that there is exactly one "@" to cut at.
    const std::string domain = channel.sender.substr(channel.sender.find('@') + 1);
    const std::string id = std::to_string(QRandomGenerator::global()->generate64());
    // Account and event reach the header only in encoded form, so a line break in them cannot
    // start a new header line. The addresses go in as they are, which the character rules of
    // isMailAddress allow.
    std::string message = "Date: " + QDateTime::currentDateTime().toString(Qt::RFC2822Date).toStdString() + "\r\n" +
                          "From: " + channel.sender + "\r\n" + "To: " + to + "\r\n" +
                          "Subject: " + encodedSubject(subject) + "\r\n" + "Message-ID: <" + id + "." +
                          std::to_string(QDateTime::currentMSecsSinceEpoch()) + "@" + domain + ">\r\n" +
                          "MIME-Version: 1.0\r\n" + "Content-Type: text/plain; charset=UTF-8\r\n" +
                          "Content-Transfer-Encoding: base64\r\n\r\n";
    const std::string encodedBody = base64(canonical);
    // MIME limits a line of base64 to 76 characters. The last piece may be shorter, and an empty
    // body adds no line.
    for (std::size_t at = 0; at < encodedBody.size(); at += 76) {
        message += encodedBody.substr(at, 76) + "\r\n";
    }
    return message;
}

// The path and query of a web address: the part of a hook's address that holds its key.
std::string pathOfAddress(const std::string& address)
{
    const auto schemeEnd = address.find("://");
    // The search starts behind "://", whose slashes would otherwise be taken for the path. A query
    // that follows the host directly, without a slash, is found too.
    const auto pathStart = address.find_first_of("/?#", schemeEnd == std::string::npos ? 0 : schemeEnd + 3);
    return pathStart == std::string::npos ? std::string() : address.substr(pathStart);
}

// Lets the caller append a path that starts with "/" without doubling the slash.
std::string withoutTrailingSlashes(std::string address)
{
    while (address.ends_with('/')) {
        address.pop_back();
    }
    return address;
}

// Gives nothing when the deadline passes first. `transfers` is taken by value, so the coroutine
// keeps the shared object even if the sender goes away during the await.
QCoro::Task<std::optional<CurlAnswer>> runTransfer(std::shared_ptr<CurlTransfers> transfers, CurlSetup setup,
                                                   milliseconds deadline, std::stop_token stop)
{
    const auto until = std::chrono::steady_clock::now() + deadline;
    // The library gets the same limit as the await, so a transfer nobody waits for any more also
    // ends by its own limit.
    setup.timeoutMs = static_cast<long>(deadline.count());
    auto abandon = std::make_shared<Abandon>();
    const AbandonOnExit abandonOnExit{abandon};
    // The worker's closure owns the setup and a share of the flag, so it does not depend on this
    // coroutine's frame.
    QFuture<CurlAnswer> future = startWebWorker(
        std::move(transfers), abandon, [setup = std::move(setup), abandon] { return transfer(setup, *abandon); });
    co_return co_await awaitWebWorker(future, until, std::move(stop));
}

} // namespace

std::string cutText(const std::string& text, std::size_t maxCharacters)
{
    if (characterCount(text) <= maxCharacters) {
        return text;
    }
    // With no room at all even the ellipsis would be too long.
    if (maxCharacters == 0) {
        return {};
    }
    std::size_t at = 0;
    // Keeps one character fewer than allowed, as the ellipsis counts as one: "abcdef" cut to 4
    // gives "abc…".
    for (std::size_t kept = 0; kept + 1 < maxCharacters; ++kept) {
        at += characterLength(text, at);
    }
    return text.substr(0, at) + gbk("…");
}

// The form used for Telegram: account and event on the first line, then the text, then the time,
// with empty parts left out.
std::string messageText(const Notification& notification)
{
    return joinNonEmpty({mailSubject(notification), notification.text, notification.time}, "\n");
}

std::string mailSubject(const Notification& notification)
{
    return joinNonEmpty({notification.account, notification.event}, " ");
}

std::string mailBody(const Notification& notification)
{
    return joinNonEmpty({notification.text, notification.time}, "\n\n");
}

std::string webhookBody(const std::string& bodyTemplate, const Notification& notification)
{
    // The template is converted as a whole first, so every value must be UTF-8 as well before it
    // is put in.
    return fillPlaceholders(gbkToUtf8(bodyTemplate), [&](const std::string& name) -> std::string {
        if (name == "account") {
            return jsonEscaped(gbkToUtf8(notification.account));
        }
        if (name == "event") {
            return jsonEscaped(gbkToUtf8(notification.event));
        }
        if (name == "text") {
            // Cut before escaping: a cut afterwards could split an escape such as \" and leave
            // invalid JSON.
            return jsonEscaped(gbkToUtf8(cutText(notification.text, kWebhookMaxTextCharacters)));
        }
        if (name == "time") {
            return jsonEscaped(gbkToUtf8(notification.time));
        }
        // An unknown name is put back with its braces; checkWebhook is what refuses it.
        return "{" + name + "}";
    });
}

// Gives the first problem as a text for the user, or nothing when the channel can be used. The
// send method runs the same check again before each transfer.
std::optional<std::string> checkWebhook(const WebhookChannel& channel)
{
    if (const auto wrong = checkWebAddress(channel.address)) {
        return gbk("Webhook ") + *wrong;
    }
    if (channel.bodyTemplate.empty()) {
        return gbk("请填写消息模板（JSON，可用 {account} {event} {text} {time}）");
    }
    std::string unknown;
    // Used only to visit the names, so that the check and the sending find the same placeholders.
    // The filled text is dropped and the first unknown name is kept.
    fillPlaceholders(gbkToUtf8(channel.bodyTemplate), [&](const std::string& name) {
        if (unknown.empty() && !isKnownPlaceholder(name)) {
            unknown = name;
        }
        return std::string();
    });
    if (!unknown.empty()) {
        return gbk("消息模板里的 {") + utf8ToGbk(unknown) + gbk("} 不认识，只能用 {account} {event} {text} {time}");
    }
    // Values that need escaping everywhere: a template that holds them holds anything.
    const Notification sample{gbk("10001 小林"), gbk("测试\"通知\""), gbk("第一行\n第二行\\结束\t"),
                              "2024-01-01 08:00:00"};
    QJsonParseError error{};
    // The sample goes through the same webhookBody as a real message. None of its values is valid
    // JSON on its own, so a placeholder outside quotes fails here.
    QJsonDocument::fromJson(QByteArray::fromStdString(webhookBody(channel.bodyTemplate, sample)), &error);
    if (error.error != QJsonParseError::NoError) {
        return gbk("消息模板填好后不是有效的 JSON（占位符要放在引号里，如 \"{text}\"）");
    }
    return std::nullopt;
}

std::optional<std::string> checkTelegram(const TelegramChannel& channel)
{
    if (const auto wrong = checkWebAddress(channel.apiBase)) {
        return gbk("Telegram 接口") + *wrong;
    }
    if (channel.botToken.empty()) {
        return gbk("请填写机器人令牌（bot token）");
    }
    // The token goes into the address unescaped. None of the allowed characters can end the path
    // segment or start a query.
    if (!std::ranges::all_of(channel.botToken,
                             [](unsigned char c) { return std::isalnum(c) || c == ':' || c == '_' || c == '-'; })) {
        return gbk("机器人令牌只能有字母、数字、冒号、下划线和连字符");
    }
    if (channel.chatId.empty()) {
        return gbk("请填写聊天 ID（chat id）");
    }
    const std::string& id = channel.chatId;
    // "-100123" and "42" pass. A lone "-" needs its own test, because all_of is true for the empty
    // rest.
    const bool numeric =
        std::ranges::all_of(id.substr(id.starts_with('-') ? 1 : 0), [](unsigned char c) { return std::isdigit(c); }) &&
        id != "-";
    const bool channelName = id.size() > 1 && id.starts_with('@') &&
                             std::ranges::all_of(id.substr(1), [](char c) { return isWordCharacter(c); });
    if (!numeric && !channelName) {
        return gbk("聊天 ID 应是数字（群组以 - 开头）或 @频道名");
    }
    return std::nullopt;
}

std::optional<std::string> checkMail(const MailChannel& channel)
{
    if (channel.server.empty()) {
        return gbk("请填写邮件服务器");
    }
    // The server goes into the address directly before ":" and the port, so a scheme or port in it
    // would break that address.
    if (!isHostName(channel.server)) {
        return gbk("邮件服务器只写主机名，如 smtp.example.com（不要 smtp:// 和端口）");
    }
    if (!isPort(channel.port)) {
        return gbk("端口必须是 1 到 65535 之间的数");
    }
    // The reverse is accepted: a password without a user name is not used.
    if (!channel.user.empty() && channel.password.empty()) {
        return gbk("填写了用户名就要填写密码");
    }
    // mailMessage depends on this check for the "@" and for an address without line breaks.
    if (!isMailAddress(channel.sender)) {
        return gbk("发件人“") + channel.sender + gbk("”不是有效的邮箱地址");
    }
    if (channel.recipients.empty()) {
        return gbk("请至少填写一个收件人");
    }
    for (const std::string& recipient : channel.recipients) {
        if (!isMailAddress(recipient)) {
            return gbk("收件人“") + recipient + gbk("”不是有效的邮箱地址");
        }
    }
    return std::nullopt;
}

bool unencrypted(const std::string& address)
{
    std::string scheme = address.substr(0, 7);
    std::ranges::transform(scheme, scheme.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return scheme == "http://";
}

bool unencrypted(const MailChannel& channel)
{
    return channel.tls == MailChannel::Tls::None;
}

NotificationSender::NotificationSender(milliseconds deadline)
    : m_deadline(deadline), m_transfers(std::make_shared<CurlTransfers>())
{
}

NotificationSender::~NotificationSender()
{
    // Aborting comes before waiting, so that the transfers end at their next progress check and
    // not at their full deadline.
    m_transfers->abortAll();
    m_transfers->waitUntilNone(kAbortWait);
}

std::size_t NotificationSender::runningTransfers() const
{
    return m_transfers->count();
}

// The channel and notification are taken by value, because the coroutine still needs them after
// its caller has moved on.
QCoro::Task<Delivery> NotificationSender::send(WebhookChannel channel, Notification notification, std::stop_token stop)
{
    if (stop.stop_requested()) {
        throw JobCancelled();
    }
    // The path holds the hook's key; a bare "/" holds nothing and would mask every slash.
    const std::string path = pathOfAddress(channel.address);
    // Both forms are masked because an error may quote the whole address or just its path. A path
    // of at most one character becomes an empty string, which masked skips.
    const std::vector<std::string> secrets{channel.address, path.size() > 1 ? path : std::string()};
    // Checked before a worker is started. The text is masked here as well, since it may quote
    // parts of the settings.
    if (const auto wrong = checkWebhook(channel)) {
        co_return refused(masked(*wrong, secrets));
    }
    CurlSetup setup;
    setup.url = channel.address;
    setup.protocols = "http,https";
    setup.headers = {"Content-Type: application/json; charset=utf-8", "Accept: application/json, */*"};
    setup.postBody = webhookBody(channel.bodyTemplate, notification);
    const auto answer = co_await runTransfer(m_transfers, std::move(setup), m_deadline, std::move(stop));
    // No answer at all means the deadline ran out, which counts as worth retrying.
    const Delivery delivery = answer ? httpAnswered(*answer, m_deadline) : noAnswerInTime(m_deadline);
    co_return Delivery{delivery.delivered, masked(delivery.error, secrets), delivery.worthRetrying};
}

QCoro::Task<Delivery> NotificationSender::send(TelegramChannel channel, Notification notification, std::stop_token stop)
{
    if (stop.stop_requested()) {
        throw JobCancelled();
    }
    const std::vector<std::string> secrets{channel.botToken};
    if (const auto wrong = checkTelegram(channel)) {
        co_return refused(masked(*wrong, secrets));
    }
    CurlSetup setup;
    // The token is part of the address, so an error text that quotes the address would show it if
    // it were not masked below.
    setup.url = withoutTrailingSlashes(channel.apiBase) + "/bot" + channel.botToken + "/sendMessage";
    setup.protocols = "http,https";
    setup.headers = {"Content-Type: application/json; charset=utf-8", "Accept: application/json"};
    // The order is cut, convert, escape: the limit applies to the characters of the message and
    // not to the longer escaped form.
    const std::string text = gbkToUtf8(cutText(messageText(notification), kTelegramMaxCharacters));
    setup.postBody = R"({"chat_id":")" + jsonEscaped(channel.chatId) + R"(","text":")" + jsonEscaped(text) + "\"}";
    const auto answer = co_await runTransfer(m_transfers, std::move(setup), m_deadline, std::move(stop));
    const Delivery delivery = answer ? telegramAnswered(*answer, m_deadline) : noAnswerInTime(m_deadline);
    co_return Delivery{delivery.delivered, masked(delivery.error, secrets), delivery.worthRetrying};
}

QCoro::Task<Delivery> NotificationSender::send(MailChannel channel, Notification notification, std::stop_token stop)
{
    if (stop.stop_requested()) {
        throw JobCancelled();
    }
    // An empty password is skipped by masked, so a channel without sign-in needs no special case.
    const std::vector<std::string> secrets{channel.password};
    if (const auto wrong = checkMail(channel)) {
        co_return refused(masked(*wrong, secrets));
    }
    CurlSetup setup;
    setup.mail = true;
    // With implicit TLS the connection is encrypted from its first byte; the other two settings
    // start in plain SMTP.
    setup.url = std::string(channel.tls == MailChannel::Tls::Implicit ? "smtps://" : "smtp://") + channel.server + ":" +
                std::to_string(channel.port);
    setup.protocols = "smtp,smtps";
    // CURLUSESSL_ALL makes the transfer fail if the server offers no STARTTLS, where a weaker
    // setting would go on in plain text. An smtps address needs no such upgrade.
    setup.useSsl = channel.tls == MailChannel::Tls::StartTls ? CURLUSESSL_ALL : CURLUSESSL_NONE;
    setup.user = channel.user;
    setup.password = channel.password;
    setup.from = channel.sender;
    setup.recipients = channel.recipients;
    setup.message = mailMessage(channel, notification);
    const auto answer = co_await runTransfer(m_transfers, std::move(setup), m_deadline, std::move(stop));
    // A refusal by the server is quoted in the error; the masking below covers the password in
    // case the reply repeats it.
    const Delivery delivery = answer ? mailAnswered(*answer, m_deadline) : noAnswerInTime(m_deadline);
    co_return Delivery{delivery.delivered, masked(delivery.error, secrets), delivery.worthRetrying};
}

} // namespace tavrel
