// Address resolution: the reference is cleaned and percent-encoded the way a browser's URL parser
// does it, then libcurl's URL API merges it with the base (dot segments, query-only and
// scheme-relative references) and serialises the result.

#include "http/UrlResolve.h"

#include "http/HostName.h"
#include "text/CharacterReferences.h"
#include "text/Charset.h"

#include <curl/curl.h>

#include <memory>

namespace gleaner {
namespace {

struct UrlDeleter {
    void operator()(CURLU* h) const { curl_url_cleanup(h); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;

struct CurlText {
    char* p = nullptr;
    ~CurlText() { curl_free(p); }
};

bool IsAlpha(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

char LowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// The reference as a browser's parser sees it: outer C0 controls and blanks gone, tabs and line
// breaks inside removed. Empty when a control byte is left inside, which no fetchable address holds.
std::string Clean(std::string_view utf8) {
    std::size_t begin = 0, end = utf8.size();
    while (begin < end && static_cast<unsigned char>(utf8[begin]) <= 0x20)
        ++begin;
    while (end > begin && static_cast<unsigned char>(utf8[end - 1]) <= 0x20)
        --end;
    std::string out;
    out.reserve(end - begin);
    for (std::size_t i = begin; i < end; ++i) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        if (c == '\t' || c == '\n' || c == '\r')
            continue;
        if (c < 0x20 || c == 0x7f)
            return {};
        out.push_back(static_cast<char>(c));
    }
    return out;
}

// Length of a leading "scheme:" (without the colon), 0 when the text starts with none.
std::size_t SchemeLength(std::string_view ref) {
    if (ref.empty() || !IsAlpha(static_cast<unsigned char>(ref[0])))
        return 0;
    for (std::size_t i = 1; i < ref.size(); ++i) {
        const auto c = static_cast<unsigned char>(ref[i]);
        if (c == ':')
            return i;
        if (!IsAlpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.')
            return 0;
    }
    return 0;
}

std::string LowerAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        c = LowerAscii(c);
    return out;
}

enum class Part { Authority, Path, Query, Fragment };

// The WHATWG percent-encode sets of special (http, https) addresses; '%' is never encoded, so
// what a page already encoded stays as it is.
bool NeedsEncoding(unsigned char c, Part part) {
    if (c <= 0x20 || c >= 0x7f || c == '"' || c == '<' || c == '>')
        return true;
    switch (part) {
    case Part::Authority:
        return false; // the host goes to the parser as it is (IDNA there)
    case Part::Path:
        return c == '`' || c == '{' || c == '}';
    case Part::Query:
        return c == '\'';
    case Part::Fragment:
        return c == '`';
    }
    return false;
}

void AppendEncoded(std::string& out, std::string_view text, Part part) {
    static const char hex[] = "0123456789ABCDEF";
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (NeedsEncoding(c, part) && !(part == Part::Authority && c >= 0x80)) {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        } else {
            out.push_back(ch);
        }
    }
}

// The query's bytes in the page's charset, before percent-encoding.
std::string QueryBytes(std::string_view utf8, std::string_view pageCharset) {
    const std::string label = LowerAscii(pageCharset);
    if (label.empty() || label == "utf-8" || label == "utf8" || label.rfind("utf-16", 0) == 0)
        return std::string(utf8);
    // The code page is GB18030, so the GB family needs no conversion (bytes that start no
    // character come back as they were).
    const Text codePage = FromUtf8(utf8);
    if (label == "gbk" || label == "gb2312" || label == "gb18030" || label == "x-gbk" || label == "cp936" ||
        label == "csgb2312" || label == "chinese" || label == "windows-936")
        return codePage;
    std::string converted;
    return ConvertCharset("GB18030", std::string(pageCharset), codePage, converted) ? converted : std::string(utf8);
}

// A reference (absolute "http://…", scheme-relative "//…" or relative) with backslashes before the
// query read as slashes and each part percent-encoded by its own set.
std::string Encode(std::string ref, std::string_view pageCharset) {
    const std::size_t queryOrFragment = ref.find_first_of("?#");
    for (std::size_t i = 0; i < ref.size() && i < queryOrFragment; ++i)
        if (ref[i] == '\\')
            ref[i] = '/';

    std::string out;
    out.reserve(ref.size() + ref.size() / 4);
    std::size_t at = 0;
    const std::size_t slashes = ref.find("//");
    const std::size_t scheme = SchemeLength(ref);
    if (slashes == 0 || (scheme != 0 && slashes == scheme + 1)) {
        // Any further slashes after "//" are skipped, as the browser does for http(s).
        std::size_t hostAt = slashes + 2;
        while (hostAt < ref.size() && ref[hostAt] == '/')
            ++hostAt;
        const std::size_t authorityEnd = std::min(ref.find_first_of("/?#", hostAt), ref.size());
        out.append(ref, 0, slashes + 2);
        AppendEncoded(out, std::string_view(ref).substr(hostAt, authorityEnd - hostAt), Part::Authority);
        at = authorityEnd;
    }
    const std::size_t fragment = std::min(ref.find('#', at), ref.size());
    const std::size_t query = std::min(ref.find('?', at), fragment);
    const std::string_view view(ref);
    AppendEncoded(out, view.substr(at, query - at), Part::Path);
    if (query < fragment) {
        out.push_back('?');
        AppendEncoded(out, QueryBytes(view.substr(query + 1, fragment - query - 1), pageCharset), Part::Query);
    }
    if (fragment < ref.size()) {
        out.push_back('#');
        AppendEncoded(out, view.substr(fragment + 1), Part::Fragment);
    }
    return out;
}

// The page's address; one written without a scheme is taken as http, as the requests take it.
UrlHandle ParseHttp(std::string_view url) {
    std::string text(url);
    if (text.find("://") == std::string::npos)
        text.insert(0, "http://");
    UrlHandle h(curl_url());
    if (!h || text.find('\0') != std::string::npos ||
        curl_url_set(h.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK)
        return {};
    CurlText scheme;
    if (curl_url_get(h.get(), CURLUPART_SCHEME, &scheme.p, 0) != CURLUE_OK)
        return {};
    const std::string_view s(scheme.p);
    if (s != "http" && s != "https")
        return {};
    return h;
}

std::string SchemeOf(const UrlHandle& h) {
    CurlText scheme;
    if (!h || curl_url_get(h.get(), CURLUPART_SCHEME, &scheme.p, 0) != CURLUE_OK)
        return {};
    return scheme.p;
}

// The serialised address: host lower-cased and in its ASCII form, a default port left out. Empty
// when there is no host, or one that is no valid name.
std::string Serialise(CURLU* h) {
    CurlText host;
    if (curl_url_get(h, CURLUPART_HOST, &host.p, 0) != CURLUE_OK || !host.p || !*host.p)
        return {};
    const std::string ascii = AsciiHostName(host.p);
    if (ascii.empty() || curl_url_set(h, CURLUPART_HOST, ascii.c_str(), 0) != CURLUE_OK)
        return {};
    CurlText url;
    if (curl_url_get(h, CURLUPART_URL, &url.p, CURLU_NO_DEFAULT_PORT) != CURLUE_OK)
        return {};
    return url.p;
}

} // namespace

std::string ResolveAddress(std::string_view base, const Text& captured, std::string_view pageCharset) {
    std::string ref = Clean(ToUtf8(Trim(captured)));
    if (ref.empty())
        return {};

    const UrlHandle baseHandle = ParseHttp(base);
    const std::string baseScheme = SchemeOf(baseHandle);
    if (const std::size_t schemeLength = SchemeLength(ref); schemeLength != 0) {
        const std::string scheme = LowerAscii(std::string_view(ref).substr(0, schemeLength));
        if (scheme != "http" && scheme != "https")
            return {}; // javascript:, mailto:, file:, data: … are nothing to fetch
        std::size_t rest = schemeLength + 1;
        const bool slash = rest < ref.size() && (ref[rest] == '/' || ref[rest] == '\\');
        if (!slash && scheme == baseScheme) {
            ref.erase(0, rest); // "http:page.htm" on an http page is relative
        } else {
            while (rest < ref.size() && (ref[rest] == '/' || ref[rest] == '\\'))
                ++rest;
            ref = scheme + "://" + ref.substr(rest);
        }
    }
    if (ref.empty())
        return {};

    const std::string encoded = Encode(std::move(ref), pageCharset);
    if (encoded[0] == '#') {
        // Only the fragment changes; libcurl would also drop the base's last path segment.
        if (!baseHandle || curl_url_set(baseHandle.get(), CURLUPART_FRAGMENT, encoded.c_str() + 1, 0) != CURLUE_OK)
            return {};
        return Serialise(baseHandle.get());
    }

    UrlHandle h(baseHandle ? curl_url_dup(baseHandle.get()) : curl_url());
    if (!h)
        return {};
    if (!baseHandle && SchemeLength(encoded) == 0)
        return {}; // a relative reference needs a usable base
    if (curl_url_set(h.get(), CURLUPART_URL, encoded.c_str(), 0) != CURLUE_OK)
        return {};
    const std::string scheme = SchemeOf(h);
    if (scheme != "http" && scheme != "https")
        return {};
    return Serialise(h.get());
}

std::string DocumentBase(std::string_view pageUrl, const Text& pageText) {
    const std::string_view page(pageText);
    const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; };
    const auto startsNoCase = [&](std::size_t at, std::string_view word) {
        if (page.size() - at < word.size())
            return false;
        for (std::size_t k = 0; k < word.size(); ++k)
            if (LowerAscii(page[at + k]) != word[k])
                return false;
        return true;
    };
    // '<' and the attribute syntax are all below 0x40, so no byte of a two-byte character is
    // taken for one of them.
    for (std::size_t at = page.find('<'); at != std::string_view::npos; at = page.find('<', at + 1)) {
        if (page.compare(at, 4, "<!--") == 0) {
            const std::size_t close = page.find("-->", at + 4);
            if (close == std::string_view::npos)
                break;
            at = close + 2;
            continue;
        }
        if (!startsNoCase(at + 1, "base") || at + 5 >= page.size() ||
            !(isSpace(page[at + 5]) || page[at + 5] == '/' || page[at + 5] == '>'))
            continue;
        // The tag's attributes: name, optional "=" and a value quoted either way or bare.
        std::size_t i = at + 5;
        while (i < page.size() && page[i] != '>') {
            while (i < page.size() && (isSpace(page[i]) || page[i] == '/'))
                ++i;
            const std::size_t nameAt = i;
            while (i < page.size() && !isSpace(page[i]) && page[i] != '=' && page[i] != '>' && page[i] != '/')
                ++i;
            const std::size_t nameEnd = i;
            while (i < page.size() && isSpace(page[i]))
                ++i;
            std::string_view value;
            bool hasValue = false;
            if (i < page.size() && page[i] == '=') {
                ++i;
                while (i < page.size() && isSpace(page[i]))
                    ++i;
                hasValue = true;
                if (i < page.size() && (page[i] == '"' || page[i] == '\'')) {
                    const char quote = page[i];
                    const std::size_t close = page.find(quote, i + 1);
                    const std::size_t valueEnd = close == std::string_view::npos ? page.size() : close;
                    value = page.substr(i + 1, valueEnd - i - 1);
                    i = valueEnd == page.size() ? valueEnd : valueEnd + 1;
                } else {
                    const std::size_t valueAt = i;
                    while (i < page.size() && !isSpace(page[i]) && page[i] != '>')
                        ++i;
                    value = page.substr(valueAt, i - valueAt);
                }
            }
            if (nameEnd - nameAt == 4 && startsNoCase(nameAt, "href")) {
                // The first <base> with an href decides, usable or not.
                const std::string resolved = hasValue ? ResolveAddress(pageUrl, DecodeCharacterReferences(value)) : std::string();
                return resolved.empty() ? std::string(pageUrl) : resolved;
            }
            if (nameEnd == nameAt && !hasValue && i < page.size() && page[i] != '>')
                ++i; // a stray byte such as a lone quote
        }
    }
    return std::string(pageUrl);
}

} // namespace gleaner
