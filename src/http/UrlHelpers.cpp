// Address and cookie helpers, on the program's text rules (1-based positions, two-byte steps).

#include "http/UrlHelpers.h"


namespace gleaner {

Text TextAfterColon(std::string_view text) {
    const int colon = Find(text, ":");
    if (colon < 0)
        return {};
    return Trim(text.substr(static_cast<std::size_t>(colon)));
}

namespace {

// One reading of an address for host, port and request path. An address that starts with its
// http(s) scheme is taken apart as a browser does: user information before the last "@" of the
// authority is no part of the host, "[…]" holds an IPv6 literal, the authority ends at "/", "\\",
// "?" or "#". An address without scheme is read behind an "http://" inside it (in a query, say),
// else as if "http://" stood before it. The scans step over two-byte characters, whose second
// byte may look like "@", "[" or "\\".
struct AddressParts {
    Text host; // lower-cased
    Text port; // what follows the host's ":", when hasPort
    bool hasPort = false;
    Text path; // from the end of the authority, "/" when it would be empty
};

std::size_t CharLength(std::string_view text, std::size_t i) {
    return static_cast<unsigned char>(text[i]) >= 0x81 && i + 1 < text.size() ? 2 : 1;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && ToLowerAscii(text.substr(0, prefix.size())) == prefix;
}

AddressParts SplitAddress(std::string_view url) {
    std::size_t at = 0;
    bool schemeGiven = false;
    if (StartsWithNoCase(url, "https://") || StartsWithNoCase(url, "http://")) {
        at = url.find("://") + 3;
        schemeGiven = true;
    } else if (const int inner = Find(ToLowerAscii(url), "http://"); inner > 0) {
        // The plain scheme counts wherever it stands, also inside a query.
        at = static_cast<std::size_t>(inner - 1) + 7;
    }
    if (schemeGiven) {
        while (at < url.size() && (url[at] == '/' || url[at] == '\\'))
            ++at;
    }
    std::size_t end = at;
    std::size_t lastAt = std::string_view::npos;
    for (; end < url.size(); end += CharLength(url, end)) {
        const char c = url[end];
        if (c == '/' || c == '?' || c == '#' || (c == '\\' && schemeGiven))
            break;
        if (c == '@')
            lastAt = end;
    }
    const std::size_t hostAt = lastAt == std::string_view::npos ? at : lastAt + 1;
    const std::string_view hostPort = url.substr(hostAt, end - hostAt);

    AddressParts parts;
    std::size_t colon = std::string_view::npos;
    if (!hostPort.empty() && hostPort[0] == '[') {
        const std::size_t close = hostPort.find(']');
        if (close == std::string_view::npos) {
            parts.host = ToLowerAscii(hostPort);
        } else {
            parts.host = ToLowerAscii(hostPort.substr(0, close + 1));
            if (close + 1 < hostPort.size() && hostPort[close + 1] == ':')
                colon = close + 1;
        }
    } else {
        for (std::size_t i = 0; i < hostPort.size(); i += CharLength(hostPort, i)) {
            if (hostPort[i] == ':') {
                colon = i;
                break;
            }
        }
        parts.host = ToLowerAscii(hostPort.substr(0, colon));
    }
    if (colon != std::string_view::npos) {
        parts.hasPort = true;
        parts.port = Text(hostPort.substr(colon + 1));
    }
    const std::string_view path = url.substr(end);
    parts.path = (path.empty() || path[0] != '/') ? "/" + Text(path) : Text(path);
    return parts;
}

} // namespace

Text UrlHost(std::string_view url, bool mainDomainOnly, bool keepPort) {
    const AddressParts parts = SplitAddress(url);
    Text s = parts.host;
    if (mainDomainOnly && s.find('[') == Text::npos) {
        const std::vector<Text> labels = Split(s, ".");
        if (labels.size() >= 2)
            s = labels[labels.size() - 2] + "." + labels.back();
    }
    if (keepPort && parts.hasPort)
        s += ":" + parts.port;
    return s;
}

int UrlPort(std::string_view url) {
    const AddressParts parts = SplitAddress(url);
    if (!parts.hasPort)
        return Left(ToLowerAscii(url), 5) == "https" ? 443 : 80;
    return TextToInt(parts.port);
}

Text UrlPath(std::string_view url) {
    return SplitAddress(url).path;
}

Text CookieName(std::string_view entry) {
    const int eq = Find(entry, "=");
    if (eq < 0)
        return Trim(entry);
    return Trim(entry.substr(0, static_cast<std::size_t>(eq - 1)));
}

bool HasCookieName(const std::vector<Text>& list, std::string_view name) {
    for (const Text& member : list) {
        if (CookieName(member) == name)
            return true;
    }
    return false;
}

int IndexInList(const std::vector<Text>& list, std::string_view text) {
    for (std::size_t k = 0; k < list.size(); ++k) {
        if (list[k] == text)
            return static_cast<int>(k + 1);
    }
    return -1;
}

Text RemoveDuplicates(std::string_view text, std::string_view separator) {
    std::vector<Text> taken;
    Text out;
    for (Text& entry : Split(text, separator)) {
        if (IndexInList(taken, entry) >= 0)
            continue;
        out.append(entry).append(separator);
        taken.push_back(std::move(entry));
    }
    // Cut exactly the bytes appended last; a character-wise cut could take an entry's last byte.
    out.resize(out.size() >= separator.size() ? out.size() - separator.size() : 0);
    return out;
}

Text MergeCookies(Text& cookies, Text& newCookies) {
    cookies = RemoveSpaces(cookies);
    newCookies = RemoveSpaces(newCookies);
    std::vector<Text> list = Split(newCookies, ";");
    for (Text& older : Split(cookies, ";")) {
        if (!HasCookieName(list, CookieName(older)))
            list.push_back(std::move(older));
    }
    Text merged;
    for (const Text& entry : list) {
        // A server removes a cookie by setting it to "deleted".
        if (Right(entry, 8) != "=deleted")
            merged.append(entry).append("; ");
    }
    if (!merged.empty())
        merged.resize(merged.size() - 2);
    cookies = RemoveDuplicates(merged, "; ");
    return cookies;
}

} // namespace gleaner
