/*
 * Speaks WordPress's REST API for the publisher. The constructor builds the Basic authorization
 * line once, and Send adds it to every request. Connect finds the API root, which Get, Post and
 * Upload then build their addresses on, so they are used only after Connect. Connect also reads
 * the user's name and capabilities for Can. Every answer is parsed as JSON without throwing, and
 * callers judge it through WordPressAnswer::ok, ErrorCode and Problem. The free functions turn
 * typed cells into the API's status words and dates, and undo HTML references in term names.
 */
#include "output/WordPressClient.h"

#include "http/HttpSend.h"

#include <cstdio>
#include <cstring>

namespace gleaner {
namespace {

using nlohmann::json;

// Standard Base64 with "=" padding, three bytes at a time into four digits, e.g. "abc" gives four
// digits, no padding.
std::string Base64(std::string_view bytes) {
    static const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) |
                           (static_cast<unsigned char>(bytes[i + 1]) << 8) | static_cast<unsigned char>(bytes[i + 2]);
        out += {digits[v >> 18], digits[(v >> 12) & 63], digits[(v >> 6) & 63], digits[v & 63]};
    }
    // One or two bytes are left over: one byte gives two digits and "==", two bytes give three
    // digits and "=". With none left, nothing is added.
    if (i + 1 == bytes.size()) {
        const unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        out += {digits[v >> 18], digits[(v >> 12) & 63], '=', '='};
    } else if (i + 2 == bytes.size()) {
        const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
        out += {digits[v >> 18], digits[(v >> 12) & 63], digits[(v >> 6) & 63], '='};
    }
    return out;
}

// WordPress shows application passwords in groups of four with blanks between; it takes them
// with or without.
std::string WithoutBlanks(const std::string& text) {
    std::string out;
    for (char c : text)
        if (c != ' ' && c != '\t')
            out += c;
    return out;
}

// Whether a body has the shape of WordPress's REST errors: {"code": …, "message": …}.
bool IsRestError(const json& j) { return j.is_object() && j.contains("code") && j.contains("message"); }

// True only when the API index lists "wp/v2" among its namespaces; a site with the REST API but
// not the core routes fails this too.
bool HasWpV2(const json& index) {
    if (!index.is_object())
        return false;
    const auto namespaces = index.find("namespaces");
    if (namespaces == index.end() || !namespaces->is_array())
        return false;
    for (const json& n : *namespaces)
        if (n.is_string() && n.get<std::string>() == "wp/v2")
            return true;
    return false;
}

// Only these statuses count as redirects; Connect reports them rather than following them.
bool IsRedirect(long status) { return status == 301 || status == 302 || status == 303 || status == 307 || status == 308; }

// Reads at most maxDigits decimal digits from `at` and leaves `at` after them, e.g. "2014-3" from
// 0 with 4 gives 2014 and at 4. Returns -1 when no digit is there, and the callers' range checks
// reject that.
int Number(const std::string& text, std::size_t& at, int maxDigits) {
    int value = 0, digits = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9' && digits < maxDigits) {
        value = value * 10 + (text[at++] - '0');
        ++digits;
    }
    return digits ? value : -1;
}

} // namespace

// Empty both for a non-JSON body and for an object whose "code" is missing or not a string.
std::string WordPressAnswer::ErrorCode() const {
    if (!json.is_discarded() && json.is_object()) {
        const auto code = json.find("code");
        if (code != json.end() && code->is_string())
            return code->get<std::string>();
    }
    return {};
}

// Without an HTTP answer this is the transport's failure text. Otherwise it is "HTTP 403 " plus
// WordPress's message, or just "HTTP 403" when the body has no non-empty message.
Text WordPressAnswer::Problem() const {
    if (!reached)
        return failure;
    if (!json.is_discarded() && json.is_object()) {
        const auto message = json.find("message");
        if (message != json.end() && message->is_string() && !message->get<std::string>().empty())
            return "HTTP "_t + NumberText(static_cast<int>(status)) + " " + FromUtf8Replacing(message->get<std::string>());
    }
    return "HTTP "_t + NumberText(static_cast<int>(status));
}

// Blanks and tabs inside the password are removed, so the grouped form WordPress displays works as
// typed.
WordPressClient::WordPressClient(const Text& address, const Text& user, const Text& password) {
    address_ = ToUtf8(Trim(address));
    while (!address_.empty() && address_.back() == '/')
        address_.pop_back();
    authorization_ = "Authorization: Basic " + Base64(ToUtf8(user) + ":" + WithoutBlanks(ToUtf8(password)));
}

// root_ can already hold a "?" (the "?rest_route=/" form), so the query then joins with "&", e.g.
// "…/?rest_route=/wp/v2/users/me&context=edit".
std::string WordPressClient::Endpoint(const std::string& route, const std::string& query) const {
    std::string url = root_ + route;
    if (!query.empty())
        url += (url.find('?') == std::string::npos ? "?" : "&") + query;
    return url;
}

// The caller's headers come first, then authorization and Accept; the body is sent as given.
WordPressAnswer WordPressClient::Send(const std::string& method, const std::string& url,
                                      const std::vector<std::string>& headers, const Bytes& body) {
    HttpSendArgs args;
    args.method = method;
    args.headers = headers;
    args.headers.push_back(authorization_);
    args.headers.push_back("Accept: application/json");
    args.body = body;
    const HttpSendResult sent = HttpSend(url, args);
    WordPressAnswer answer;
    answer.reached = static_cast<bool>(sent);
    answer.failure = sent.failure;
    answer.status = sent.status;
    answer.location = sent.location;
    // Parsed without exceptions, so a body that is not JSON (an HTML page, an empty body) leaves
    // json discarded and ok() false.
    answer.json = json::parse(sent.body, nullptr, false);
    return answer;
}

WordPressAnswer WordPressClient::Get(const std::string& route, const std::string& query) {
    return Send("GET", Endpoint(route, query), {}, {});
}

WordPressAnswer WordPressClient::Post(const std::string& route, const json& body, const std::string& query) {
    // Invalid UTF-8 in a string is replaced rather than throwing, so a badly converted text cannot
    // abort the post.
    return Send("POST", Endpoint(route, query), {"Content-Type: application/json; charset=utf-8"},
                body.dump(-1, ' ', false, json::error_handler_t::replace));
}

WordPressAnswer WordPressClient::Upload(const Bytes& bytes, const std::string& fileName, const std::string& mimeType) {
    // _fields keeps the answer to the two values CarryPictures reads back.
    return Send("POST", Endpoint("wp/v2/media", "_fields=id,source_url"),
                {"Content-Type: " + mimeType, "Content-Disposition: attachment; filename=\"" + fileName + "\""}, bytes);
}

// Any JSON object at the API root means an API answered but without wp/v2, so it is reported as
// closed. Otherwise the home and login pages are fetched, following redirects, and WordPress's
// asset paths, API link or login button mark the site as WordPress with its API closed.
Text WordPressClient::DiagnoseNoApi(const WordPressAnswer& index) {
    if (IsRestError(index.json) || HasWpV2(index.json) || index.json.is_object())
        return "REST API已关闭"_t;
    // No API answers: the home page and the login page tell a WordPress site from another.
    HttpSendArgs args;
    args.followRedirects = true;
    args.maxBodyBytes = 4u << 20;
    for (const char* page : {"/", "/wp-login.php"}) {
        const HttpSendResult r = HttpSend(address_ + page, args);
        if (r && (Contains(r.body, "/wp-content/") || Contains(r.body, "/wp-includes/") ||
                  Contains(r.body, "api.w.org") || Contains(r.body, "wp-submit")))
            return "REST API已关闭"_t;
    }
    return "地址不是WordPress"_t;
}

// Tries the pretty root, then the query root. A failure to reach the site, a redirect or a 401 on
// either one ends the search with its diagnosis. A first root without wp/v2 is kept, and the
// second is tried. When neither works, the diagnosis is made from the first answer if it was a
// JSON object, else from the second.
Text WordPressClient::Connect() {
    if (address_.empty())
        return "地址不是WordPress"_t;
    WordPressAnswer index;
    for (const std::string& root : {address_ + "/wp-json/", address_ + "/?rest_route=/"}) {
        // root_ is left at the last root tried, which after a break is the working one that
        // Endpoint builds on.
        root_ = root;
        WordPressAnswer answer = Send("GET", root_, {}, {});
        if (!answer.reached)
            return "无法连接："_t + answer.failure;
        // A site moved to https answers every address with a redirect: the user must say where.
        if (IsRedirect(answer.status)) {
            if (answer.location.empty())
                return "WordPress网址跳转到别处"_t;
            return "WordPress网址跳转到 "_t + FromUtf8Replacing(answer.location) + "，请改用这个地址"_t;
        }
        if (answer.status == 401)
            return "用户名或应用密码错误"_t;
        if (answer.ok() && HasWpV2(answer.json)) {
            index = std::move(answer);
            break;
        }
        if (root_ == address_ + "/wp-json/")
            index = std::move(answer);
        else
            return DiagnoseNoApi(index.json.is_object() ? index : answer);
    }
    // Reading the current user proves the password works; the edit context is asked for because
    // the capabilities are read from this answer.
    const WordPressAnswer me = Get("wp/v2/users/me", "context=edit");
    if (!me.reached)
        return "无法连接："_t + me.failure;
    if (me.status == 401 || me.status == 403)
        return "用户名或应用密码错误"_t;
    if (!me.ok() || !me.json.is_object())
        return "REST API已关闭"_t;
    // Falls back to "slug" when there is no "name"; a value that is not a string leaves the name
    // empty.
    const json& name = me.json.contains("name") ? me.json["name"] : me.json.value("slug", json());
    userName_ = name.is_string() ? FromUtf8Replacing(name.get<std::string>()) : Text();
    // A missing capabilities field becomes an empty object, so Can then answers false for
    // everything.
    capabilities_ = me.json.value("capabilities", json::object());
    return {};
}

// Only a capability present as boolean true counts.
bool WordPressClient::Can(const std::string& capability) const {
    if (!capabilities_.is_object())
        return false;
    const auto it = capabilities_.find(capability);
    return it != capabilities_.end() && it->is_boolean() && it->get<bool>();
}

// An empty text means publish; callers take an empty result as an invalid status.
std::string WordPressStatus(const Text& typed) {
    const Text t = Trim(typed);
    if (t.empty() || t == "发布"_t)
        return "publish";
    if (t == "草稿"_t)
        return "draft";
    if (t == "待审"_t)
        return "pending";
    return {};
}

// Date words are replaced by three bytes each, their UTF-8 length. "2014年3月9日 8:05" becomes
// "2014-3-9  8:05", then reads as 2014, 3, 9, 8 and 5 and returns "2014-03-09T08:05:00".
std::string WordPressDate(const Text& cell) {
    std::string text = ToUtf8(Trim(cell));
    // The Chinese date words and "/" read as "-", the "T" of ISO as a blank.
    for (const char* word : {"年", "月"}) {
        for (std::size_t at; (at = text.find(word)) != std::string::npos;)
            text.replace(at, 3, "-");
    }
    for (const char* word : {"日", "时", "分", "秒"}) {
        for (std::size_t at; (at = text.find(word)) != std::string::npos;)
            text.replace(at, 3, word == std::string("日") ? " " : ":");
    }
    std::size_t at = 0;
    // Four digits at most, so years 1000 to 9999 pass.
    const int year = Number(text, at, 4);
    if (year < 1000 || at >= text.size() || (text[at] != '-' && text[at] != '/'))
        return {};
    const int month = Number(text, ++at, 2);
    if (month < 1 || month > 12 || at >= text.size() || (text[at] != '-' && text[at] != '/'))
        return {};
    const int day = Number(text, ++at, 2);
    // February is allowed 29 here and the leap test rejects the 29th otherwise: 2024-02-29 passes,
    // 1900-02-29 and 2023-02-29 do not.
    static const int days[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    if (day < 1 || day > days[month - 1] || (month == 2 && day == 29 && !leap))
        return {};
    int hour = 0, minute = 0, second = 0;
    // Anything after the date must be a time; "2014-03-09x" fails because no hour digits follow.
    while (at < text.size() && (text[at] == ' ' || text[at] == 'T'))
        ++at;
    if (at < text.size()) {
        hour = Number(text, at, 2);
        if (hour < 0 || hour > 23 || at >= text.size() || text[at] != ':')
            return {};
        minute = Number(text, ++at, 2);
        if (minute < 0 || minute > 59)
            return {};
        // Seconds are read only when a character follows the colon, so the ":" left by a trailing
        // "分" ends the minutes. "8时5分" becomes "8:5:" and gives 08:05:00.
        if (at < text.size() && text[at] == ':' && at + 1 < text.size()) {
            second = Number(text, ++at, 2);
            if (second < 0 || second > 59)
                return {};
        }
        // Colons left by "分" or "秒" at the end are dropped; anything else left over rejects the
        // cell.
        while (at < text.size() && text[at] == ':')
            ++at;
        if (at != text.size())
            return {};
    }
    char out[64];
    std::snprintf(out, sizeof out, "%04d-%02d-%02dT%02d:%02d:%02d", year, month, day, hour, minute, second);
    return out;
}

std::string PlainTermName(const std::string& rendered) {
    std::string out = rendered;
    static const std::pair<const char*, const char*> references[] = {
        {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#039;", "'"}, {"&#39;", "'"}, {"&amp;", "&"}};
    // "&amp;" is undone last and the search resumes after each replacement, so "&amp;lt;" becomes
    // "&lt;" and not "<".
    for (const auto& [from, to] : references)
        for (std::size_t at = 0; (at = out.find(from, at)) != std::string::npos; at += std::strlen(to))
            out.replace(at, std::strlen(from), to);
    return out;
}

} // namespace gleaner
