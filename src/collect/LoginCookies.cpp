/*
 * Keeps login cookies in the program folder as a Netscape cookie file. Loading reads the file line
 * by line, skips blank lines and comments, and puts each parsed, unexpired cookie into the store,
 * counting those the store accepts. Saving writes a header line and then every cookie of the store
 * through WritePrivateFile, replacing the file.
 */
#include "collect/LoginCookies.h"

#include "config/FileIo.h"

#include <ctime>

namespace gleaner {

std::string LoginCookiesPath(const std::string& programDir) {
    return JoinPath(programDir, "登录Cookie.txt");
}

int LoadLoginCookies(const std::string& programDir, CookieStore& store) {
    Bytes bytes;
    if (!ReadWholeFile(LoginCookiesPath(programDir), bytes))
        return 0;
    // Taken once for the whole file. An expiry of 0 marks a session cookie, which is kept.
    const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
    int taken = 0;
    for (std::string_view rest = bytes; !rest.empty();) {
        const std::size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        // The last line may lack a newline: find gives npos and the rest is consumed whole.
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        // "#HttpOnly_" lines are cookies; other "#" lines are comments.
        if (line.empty() || (line[0] == '#' && line.rfind("#HttpOnly_", 0) != 0))
            continue;
        CookieRecord cookie;
        // A cookie counts only when it parses, has not expired, and the store accepts it.
        if (ParseNetscapeLine(line, cookie) && (cookie.expiry == 0 || cookie.expiry > now) && store.SetCookie(cookie))
            ++taken;
    }
    return taken;
}

bool SaveLoginCookies(const std::string& programDir, const CookieStore& store) {
    std::string file = "# Netscape HTTP Cookie File\n";
    // One Netscape line per cookie in the store, after the header line.
    for (const CookieRecord& cookie : store.AllCookies())
        file += NetscapeLine(cookie) + "\n";
    return WritePrivateFile(LoginCookiesPath(programDir), file);
}

} // namespace gleaner
