#pragma once
// The cookies of logins, kept across restarts in the program folder's "登录Cookie.txt": a Netscape
// cookie file (the form curl and browsers' exporters use) that only its owner may read, since it
// holds whatever a site's login gave.

#include "http/CookieStore.h"

#include <string>

namespace gleaner {

/// programDir + "/登录Cookie.txt".
std::string LoginCookiesPath(const std::string& programDir);
/// Puts the file's cookies that have not expired into the store. The number taken; 0 when the
/// file is missing or holds none.
int LoadLoginCookies(const std::string& programDir, CookieStore& store);
/// Writes every cookie of the store (session cookies too: a login is what is kept), replacing the
/// file whole, mode 0600. False when it could not be written, errno then holding why.
bool SaveLoginCookies(const std::string& programDir, const CookieStore& store);

} // namespace gleaner
