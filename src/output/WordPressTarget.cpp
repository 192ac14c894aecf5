/*
 * Publishes articles as WordPress posts through a WordPressClient. Prepare has to run first: it
 * checks the settings, connects and checks the user's capabilities, and sets the post status and
 * category id that Post uses. Post builds each post's JSON, finding or creating its tags (cached
 * in tagIds_ across articles) and reading its time. With remote pictures on, it also downloads
 * each picture the body refers to, uploads it to the media library (cached in uploaded_) and
 * points the body at the uploaded copy. Problems that still let the post go out are gathered as
 * notes in the outcome. TestWordPressConnection runs the same checks on their own and lists the
 * site's categories.
 */
#include "output/WordPressTarget.h"

#include "config/FileIo.h"
#include "http/HttpSend.h"
#include "store/Sha256.h"

#include <algorithm>
#include <cctype>
#include <set>
#include <sys/stat.h>

namespace gleaner {
namespace {

using nlohmann::json;

// At most 18 digits, so every accepted text also fits a long long; such a category text is always
// taken as an id.
bool AllDigits(const std::string& text) {
    return !text.empty() && text.size() <= 18 &&
           std::all_of(text.begin(), text.end(), [](unsigned char c) { return c >= '0' && c <= '9'; });
}

// 0 when there is no integer "id"; 0 stands for "no term" or "no upload" throughout.
long long IdOf(const json& j) {
    if (!j.is_object())
        return 0;
    const auto id = j.find("id");
    return id != j.end() && id->is_number_integer() ? id->get<long long>() : 0;
}

std::string StringOf(const json& j, const char* key) {
    if (!j.is_object())
        return {};
    const auto it = j.find(key);
    return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The term a "term_exists" error names: creating a name that is there already gives its id.
long long ExistingTermId(const WordPressAnswer& answer) {
    // For a name that already exists, WordPress's error carries the existing id as data.term_id;
    // any other failure gives 0.
    if (answer.ErrorCode() != "term_exists" || !answer.json.contains("data"))
        return 0;
    const json& data = answer.json["data"];
    if (data.is_object() && data.contains("term_id") && data["term_id"].is_number_integer())
        return data["term_id"].get<long long>();
    return 0;
}

bool SameName(const std::string& a, const std::string& b) { return ToLowerAscii(a) == ToLowerAscii(b); }

// Looks a category or tag up by its name among the terms of that route.
long long FindTerm(WordPressClient& client, const std::string& route, const std::string& name, WordPressAnswer& answer) {
    // WordPress's search is a loose match, so each result is compared by its whole name,
    // case-insensitively for ASCII, after undoing HTML references. A return of 0 means either no
    // match or a failed call, and only answer.ok() tells them apart. Only the first 100 results
    // are looked at.
    answer = client.Get(route, "per_page=100&search=" + PercentEncode(name));
    if (!answer.ok() || !answer.json.is_array())
        return 0;
    for (const json& term : answer.json)
        if (SameName(PlainTermName(StringOf(term, "name")), name))
            return IdOf(term);
    return 0;
}

std::string ExtensionOf(const std::string& type) {
    if (type == "image/jpeg")
        return ".jpg";
    // Takes the part after "image/"; called only with PictureType's types.
    return "." + type.substr(6); // png, gif, webp, bmp
}

// The first 20 hex digits of the address's SHA-256, so the same address always gets the same file
// name.
std::string HexName(const std::string& address) {
    Sha256 hash;
    hash.Update(address);
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (std::uint8_t b : hash.Finish()) {
        out += hex[b >> 4];
        out += hex[b & 15];
    }
    return out.substr(0, 20);
}

// An address as libcurl takes it: bytes outside ASCII and blanks percent-encoded, nothing else.
std::string RequestAddress(const std::string& address) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : address) {
        if (c >= 0x80 || c == ' ') {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::string DecodeAttribute(std::string value) { return PlainTermName(value); }

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

} // namespace

// Tells a picture from its first bytes alone, whatever the server's Content-Type said; empty when
// none matches. BMP also needs more than 26 bytes, enough for its file header and the start of its
// info header.
std::string PictureType(std::string_view b) {
    auto starts = [&](std::string_view magic, std::size_t at = 0) {
        return b.size() >= at + magic.size() && b.substr(at, magic.size()) == magic;
    };
    if (starts("\xFF\xD8\xFF"))
        return "image/jpeg";
    if (starts("\x89PNG\r\n\x1A\n"))
        return "image/png";
    if (starts("GIF87a") || starts("GIF89a"))
        return "image/gif";
    if (starts("RIFF") && starts("WEBP", 8))
        return "image/webp";
    if (starts("BM") && b.size() > 26)
        return "image/bmp";
    return {};
}

// Scans a lowercased copy so tag and attribute names match in any case, but takes each value from
// html at the same offsets. That relies on the lowered copy keeping every byte in its place. Each
// src attribute found is recorded with its position and length in html and its decoded address, in
// body order.
std::vector<PictureSource> FindPictureSources(const std::string& html) {
    std::vector<PictureSource> found;
    const std::string lower = ToLowerAscii(html);
    std::size_t at = 0;
    while ((at = lower.find("<img", at)) != std::string::npos) {
        at += 4;
        if (at < lower.size() && !IsSpace(lower[at]) && lower[at] != '/' && lower[at] != '>')
            continue; // <image>, <imgx>: another tag
        // The tag's attributes, as an HTML parser reads them, up to its ">".
        while (at < lower.size() && lower[at] != '>') {
            while (at < lower.size() && (IsSpace(lower[at]) || lower[at] == '/'))
                ++at;
            const std::size_t nameAt = at;
            while (at < lower.size() && !IsSpace(lower[at]) && lower[at] != '=' && lower[at] != '>' && lower[at] != '/')
                ++at;
            const std::string name = lower.substr(nameAt, at - nameAt);
            while (at < lower.size() && IsSpace(lower[at]))
                ++at;
            // An attribute without a value; the loop goes on with the next attribute or stops at
            // ">".
            if (at >= lower.size() || lower[at] != '=')
                continue;
            ++at;
            while (at < lower.size() && IsSpace(lower[at]))
                ++at;
            std::size_t valueAt = at, valueEnd = at;
            if (at < lower.size() && (lower[at] == '"' || lower[at] == '\'')) {
                const char quote = lower[at];
                valueAt = at + 1;
                valueEnd = lower.find(quote, valueAt);
                // An unclosed quote runs the value to the end of the text.
                if (valueEnd == std::string::npos)
                    valueEnd = lower.size();
                at = std::min(valueEnd + 1, lower.size());
            } else {
                while (at < lower.size() && !IsSpace(lower[at]) && lower[at] != '>')
                    ++at;
                valueEnd = at;
            }
            if (name == "src")
                found.push_back({valueAt, valueEnd - valueAt, DecodeAttribute(html.substr(valueAt, valueEnd - valueAt))});
        }
    }
    return found;
}

// Only builds the client; nothing is sent before Prepare.
WordPressTarget::WordPressTarget(const PublishSettings& settings, const PublishContext& context)
    : settings_(settings), programDir_(context.programDir),
      client_(settings.wpAddress, settings.wpUser, settings.wpPassword) {}

namespace {

// What both the pass and 测试连接 check before anything else; the empty text when it all holds.
Text CheckSettings(const PublishSettings& s) {
    // The normalised address is only tested here, not used; the client gets the address as typed.
    Text address;
    if (!NormaliseBackendAddress(s.wpAddress, address))
        return "WordPress网址须是以 http:// 或 https:// 开头的网址"_t;
    if (Trim(s.wpUser).empty() || Trim(s.wpPassword).empty())
        return "请填写WordPress用户和应用密码"_t;
    if (WordPressStatus(s.postStatus).empty())
        return "文章状态须是 发布、草稿 或 待审"_t;
    return {};
}

// The capability a post of that status needs, and whether the user has all that posting needs.
bool MayPost(const WordPressClient& client, const PublishSettings& s) {
    // A draft or pending post needs only edit_posts; carrying pictures also needs upload_files.
    const std::string status = WordPressStatus(s.postStatus);
    if (!client.Can(status == "publish" ? "publish_posts" : "edit_posts"))
        return false;
    return !SwitchOn(s.remotePictures) || client.Can("upload_files");
}

} // namespace

Text WordPressTarget::Prepare() {
    if (const Text wrong = CheckSettings(settings_); !wrong.empty())
        return wrong;
    // Set before connecting; CheckSettings has already made sure the status is one of the three.
    status_ = WordPressStatus(settings_.postStatus);
    if (const Text why = client_.Connect(); !why.empty())
        return why;
    if (!MayPost(client_, settings_))
        return "没有发布权限"_t;
    // Last, because it needs the connection and may create a category.
    return ResolveCategory();
}

Text WordPressTarget::ResolveCategory() {
    const std::string category = ToUtf8(Trim(settings_.category));
    if (category.empty())
        return {}; // WordPress's default category
    // A numeric category is only looked up by id: a missing one is reported, not created.
    if (AllDigits(category)) {
        const WordPressAnswer answer = client_.Get("wp/v2/categories/" + category);
        if (answer.ok() && (categoryId_ = IdOf(answer.json)) > 0)
            return {};
        if (answer.reached && answer.status == 404)
            return "分类不存在："_t + settings_.category;
        return "分类读取失败："_t + answer.Problem();
    }
    WordPressAnswer answer;
    if ((categoryId_ = FindTerm(client_, "wp/v2/categories", category, answer)) > 0)
        return {};
    if (!answer.ok())
        return "分类读取失败："_t + answer.Problem();
    // Not found by name: it is created. A "term_exists" answer, e.g. a name the search did not
    // return, still yields the existing id.
    const WordPressAnswer made = client_.Post("wp/v2/categories", {{"name", category}});
    if (made.ok() && (categoryId_ = IdOf(made.json)) > 0)
        return {};
    if ((categoryId_ = ExistingTermId(made)) > 0)
        return {};
    if (made.reached && (made.status == 401 || made.status == 403))
        return "分类不存在："_t + Trim(settings_.category) + "，且没有创建分类的权限"_t;
    return "分类无法创建："_t + made.Problem();
}

// Cached by the exact name, so each tag is looked up or created once per target. Failures are not
// cached and are tried again on the next article. When the search itself fails, no creation is
// tried, and the search's problem is reported.
long long WordPressTarget::TagId(const std::string& name, Text& problem) {
    if (const auto known = tagIds_.find(name); known != tagIds_.end())
        return known->second;
    WordPressAnswer answer;
    long long id = FindTerm(client_, "wp/v2/tags", name, answer);
    if (id == 0 && answer.ok()) {
        const WordPressAnswer made = client_.Post("wp/v2/tags", {{"name", name}});
        id = made.ok() ? IdOf(made.json) : ExistingTermId(made);
        if (id == 0)
            answer = made;
    }
    if (id == 0) {
        problem = "标签" + FromUtf8Replacing(name) + "未能加上：" + answer.Problem();
        return 0;
    }
    tagIds_[name] = id;
    return id;
}

// Rebuilds body by copying the text between sources and putting each carried picture's uploaded
// URL in place of its src value. An address that already failed in this call is not tried again.
// One that succeeded, in this or an earlier article, is reused from uploaded_. Failed addresses
// keep their original text, and each is counted once in note. Returns the media id of the first
// picture carried, in body order, or 0.
long long WordPressTarget::CarryPictures(std::string& body, Text& note) {
    const std::vector<PictureSource> sources = FindPictureSources(body);
    long long featured = 0;
    std::vector<Text> problems;
    std::set<std::string> failed;
    std::string rewritten;
    std::size_t copied = 0;
    for (const PictureSource& source : sources) {
        // copied stays at the source's start until the picture is carried, so a failed source's
        // original text goes out with the next copy.
        rewritten.append(body, copied, source.at - copied);
        copied = source.at;
        auto done = uploaded_.find(source.address);
        if (done == uploaded_.end() && !failed.count(source.address)) {
            Text problem;
            const std::string lower = ToLowerAscii(source.address);
            if (lower.rfind("http://", 0) != 0 && lower.rfind("https://", 0) != 0) {
                problem = "不是http(s)地址"_t;
            } else {
                HttpSendArgs args;
                args.followRedirects = true;
                args.cookieStore = true;
                args.maxBodyBytes = kMaxCarriedPictureBytes;
                const HttpSendResult got = HttpSend(RequestAddress(source.address), args);
                const std::string type = PictureType(got.body);
                // Checked first: an oversized download is reported by the limit, in whole MiB,
                // whatever else went wrong.
                if (got.tooLarge)
                    problem = "超过"_t + NumberText(static_cast<int>(kMaxCarriedPictureBytes >> 20)) + "MB"_t;
                else if (!got)
                    problem = got.failure;
                else if (got.status >= 400)
                    problem = "HTTP "_t + NumberText(static_cast<int>(got.status));
                else if (type.empty())
                    problem = "不是图片"_t;
                else {
                    const std::string name = HexName(source.address) + ExtensionOf(type);
                    // The user's own copy; a copy that cannot be written does not keep it out of the post.
                    const std::string folder = JoinPath(programDir_, "下载图片");
                    ::mkdir(folder.c_str(), 0777);
                    // The return of mkdir is ignored, because the folder often exists already.
                    WriteWholeFile(JoinPath(folder, name), got.body);
                    const WordPressAnswer answer = client_.Upload(got.body, name, type);
                    const std::string url = StringOf(answer.json, "source_url");
                    if (answer.ok() && IdOf(answer.json) > 0 && !url.empty())
                        done = uploaded_.emplace(source.address, std::make_pair(IdOf(answer.json), url)).first;
                    else
                        problem = "上传失败："_t + answer.Problem();
                }
            }
            if (done == uploaded_.end()) {
                failed.insert(source.address);
                problems.push_back(problem);
            }
        }
        // Also true for a picture carried earlier, so repeated addresses are all rewritten to the
        // one upload.
        if (done != uploaded_.end()) {
            rewritten += done->second.second;
            copied = source.at + source.size;
            if (featured == 0)
                featured = done->second.first;
        }
    }
    rewritten.append(body, copied, std::string::npos);
    body = std::move(rewritten);
    if (!problems.empty()) {
        note = NumberText(static_cast<int>(problems.size())) + "张图片未能上传（"_t;
        for (std::size_t i = 0; i < problems.size(); ++i)
            note += (i ? "、"_t : Text()) + problems[i];
        note += "），原地址未改"_t;
    }
    return featured;
}

PostOutcome WordPressTarget::Post(const Article& article) {
    PostOutcome outcome;
    std::string body = ToUtf8(article.body);
    json post = {{"title", ToUtf8(article.title)}, {"status", status_}};
    if (categoryId_ > 0)
        post["categories"] = json::array({categoryId_});
    std::vector<Text> notes;
    if (!Trim(article.tags).empty()) {
        json tags = json::array();
        // Split in UTF-8, where no byte of a character can pass for a comma.
        std::string tagsText = ToUtf8(article.tags);
        for (std::size_t at; (at = tagsText.find("，")) != std::string::npos;)
            tagsText.replace(at, 3, ",");
        for (const std::string& tag : Split(tagsText, ",")) {
            const std::string name = ToUtf8(Trim(FromUtf8(tag)));
            if (name.empty())
                continue;
            Text problem;
            // A tag that cannot be found or made only adds a note; the post still goes out with
            // the other tags.
            if (const long long id = TagId(name, problem); id > 0)
                tags.push_back(id);
            else
                notes.push_back(problem);
        }
        post["tags"] = tags;
    }
    if (!Trim(article.time).empty()) {
        const std::string date = WordPressDate(article.time);
        // An unreadable time is not sent, so WordPress dates the post itself, and a note says so.
        if (date.empty())
            notes.push_back("时间无法识别，按发布时的时间"_t);
        else
            post["date"] = date;
    }
    if (SwitchOn(settings_.remotePictures)) {
        Text note;
        if (const long long featured = CarryPictures(body, note); featured > 0)
            post["featured_media"] = featured;
        if (!note.empty())
            notes.push_back(note);
    }
    // Set after CarryPictures, so the post carries the rewritten body.
    post["content"] = body;
    // Only what is read back: WordPress would otherwise render the whole body into its answer.
    const WordPressAnswer answer = client_.Post("wp/v2/posts", post, "_fields=id,link");
    const long long id = IdOf(answer.json);
    if (answer.ok() && id > 0) {
        outcome.accepted = true;
        outcome.answer = "id "_t + NumberText(static_cast<int>(id)) + " " + FromUtf8Replacing(StringOf(answer.json, "link"));
    } else {
        // unreachable only when no HTTP answer came; the failure's reason leads the notes.
        outcome.unreachable = !answer.reached;
        notes.insert(notes.begin(), answer.Problem());
    }
    for (std::size_t i = 0; i < notes.size(); ++i)
        outcome.note += (i ? "；"_t : Text()) + notes[i];
    return outcome;
}

// Uses its own client, so a test leaves no cached tags or uploads behind. Only the first 100
// categories are listed and searched for the one in the settings. An empty category setting counts
// as found.
Text TestWordPressConnection(const PublishSettings& settings) {
    if (const Text wrong = CheckSettings(settings); !wrong.empty())
        return wrong;
    WordPressClient client(settings.wpAddress, settings.wpUser, settings.wpPassword);
    if (const Text why = client.Connect(); !why.empty())
        return why;
    if (!MayPost(client, settings))
        return "没有发布权限"_t;
    const WordPressAnswer answer = client.Get("wp/v2/categories", "per_page=100");
    if (!answer.ok() || !answer.json.is_array())
        return "分类读取失败："_t + answer.Problem();
    Text names;
    const std::string wanted = ToUtf8(Trim(settings.category));
    bool found = wanted.empty();
    for (const json& term : answer.json) {
        const std::string name = PlainTermName(StringOf(term, "name"));
        names += (names.empty() ? Text() : "、"_t) + FromUtf8Replacing(name);
        if (!found && (SameName(name, wanted) || (AllDigits(wanted) && std::to_string(IdOf(term)) == wanted)))
            found = true;
    }
    Text verdict = "连接成功：用户 "_t + client.UserName() + "，分类："_t + names;
    // A missing numeric category, or a missing name without manage_categories, is an error. A
    // missing name that can be created only adds a remark to the success text.
    if (!found) {
        if (AllDigits(wanted))
            return "分类不存在："_t + Trim(settings.category);
        if (!client.Can("manage_categories"))
            return "分类不存在："_t + Trim(settings.category) + "，且没有创建分类的权限"_t;
        verdict += "；分类"_t + Trim(settings.category) + "不存在，发布时将创建"_t;
    }
    return verdict;
}

} // namespace gleaner
