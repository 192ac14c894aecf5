#pragma once
// WordPressClient: the calls of WordPress's REST API the publisher makes, with an application
// password (Basic authentication). Texts in and out are the program's code page; the API speaks
// UTF-8 JSON. The password goes into the Authorization line only, never into a returned text.

#include "text/Text.h"

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace gleaner {

/// One answer of the API.
struct WordPressAnswer {
    bool reached = false;       // an HTTP answer came
    long status = 0;
    nlohmann::json json;        // the parsed body; discarded when it was no JSON
    std::string location;       // of a redirect
    Text failure;               // without an answer: why (code page)
    bool ok() const { return reached && status >= 200 && status < 300 && !json.is_discarded(); }
    /// WordPress's error code of a failed call ("rest_cannot_create", …), empty when none.
    std::string ErrorCode() const;
    /// A short account of a failed call for a status text: the error message, or the status.
    Text Problem() const;
};

class WordPressClient {
public:
    /// address: the site's address as typed (blanks and final "/" dropped).
    WordPressClient(const Text& address, const Text& user, const Text& password);

    /// Finds the API's root ("/wp-json/" or, without pretty addresses, "/?rest_route=/") and reads
    /// the user. The empty text when both work; else the diagnosis: "无法连接：…", "地址不是WordPress",
    /// "REST API已关闭", "用户名或应用密码错误", "WordPress网址跳转到 …，请改用这个地址".
    Text Connect();
    /// After Connect: the user's display name and whether the user has a capability.
    Text UserName() const { return userName_; }
    bool Can(const std::string& capability) const;

    WordPressAnswer Get(const std::string& route, const std::string& query = {});
    WordPressAnswer Post(const std::string& route, const nlohmann::json& body, const std::string& query = {});
    /// Uploads a file to the media library.
    WordPressAnswer Upload(const Bytes& bytes, const std::string& fileName, const std::string& mimeType);

private:
    std::string Endpoint(const std::string& route, const std::string& query) const;
    WordPressAnswer Send(const std::string& method, const std::string& url, const std::vector<std::string>& headers,
                         const Bytes& body);
    Text DiagnoseNoApi(const WordPressAnswer& index);

    std::string address_; // UTF-8, no final "/"
    std::string authorization_;
    std::string root_; // "…/wp-json/" or "…/?rest_route=/"
    Text userName_;
    nlohmann::json capabilities_;
};

/// "发布" → "publish", "草稿" → "draft", "待审" → "pending" (blanks around allowed; empty: publish);
/// empty for any other text.
std::string WordPressStatus(const Text& typed);
/// A date-time cell as WordPress's "YYYY-MM-DDTHH:MM:SS", or empty when it holds none. Reads
/// "2014-3-9 8:5", "2014/03/09 08:05:10", "2014年3月9日 8:05", "2014-03-09T08:05" and a date alone.
std::string WordPressDate(const Text& cell);
/// HTML character references a term name comes back with (&amp; &lt; &gt; &quot; &#039;) undone.
std::string PlainTermName(const std::string& rendered);

} // namespace gleaner
