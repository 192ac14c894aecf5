// `gleaner-cli get`: one page as the runs download it.

#include "cli/CliSupport.h"
#include "cli/Commands.h"

#include "http/HttpFetch.h"

#include <cstdio>
#include <cstdlib>

namespace gleaner::cli {

const char* const kGetHelp =
    "Usage: gleaner-cli get [--retries N] URL\n"
    "\n"
    "Downloads URL as the runs do (GET through the cookie store, redirects followed, the same\n"
    "time limits) and writes the body to stdout exactly as received.\n"
    "\n"
    "  --retries N  further tries after no answer, a 5xx or a 429 status (default 2; waits 1 s,\n"
    "               then 2 s, or what the server's Retry-After asks, up to 60 s)\n"
    "\n"
    "A failure is reported on stderr with its reason: \"HTTP \" and the status for a status of 400\n"
    "or more (the error page is not written), 连接超时, 无法连接, 找不到主机, 证书无效, 连接中断,\n"
    "地址无效. A body cut at the size limit (256 MiB) is written and reported.\n"
    "\n"
    "Exit status: 0 the page was received, 2 bad usage, 3 the request failed or the status was\n"
    "400 or more.\n";

// Takes only --retries and exactly one URL. A second URL, an empty argument, or an unknown
// argument that starts with a dash is a usage error.
int GetCommand(const Args& args) {
    FetchOptions options;
    std::string url;
    bool haveUrl = false;
    for (std::size_t i = 0; i < args.size();) {
        if (IsHelp(args[i])) {
            std::fputs(kGetHelp, stdout);
            return kExitOk;
        }
        bool missing = false;
        if (auto value = OptionValue(args, i, "--retries", missing)) {
            char* end = nullptr;
            // When the value is missing, n is -1 and the test below stops at missing before end is
            // read. An empty value parses to 0 with end at the terminator, so it is tested
            // separately. "3x" leaves end at 'x' and is refused.
            const long n = missing ? -1 : std::strtol(value->c_str(), &end, 10);
            if (missing || value->empty() || *end != '\0' || n < 0 || n > 100)
                return UsageError("--retries needs a number from 0 to 100", "get");
            options.retries = static_cast<int>(n);
        } else if (haveUrl || args[i].empty() || (args[i].size() > 1 && args[i][0] == '-')) {
            return UsageError(haveUrl || args[i].empty() ? "give exactly one URL" : "unknown option '" + args[i] + "'",
                              "get");
        } else {
            url = args[i++];
            haveUrl = true;
        }
    }
    if (!haveUrl)
        return UsageError("give exactly one URL", "get");
    const FetchResult page = FetchPage(FromUtf8(url), options);
    // When the result tests false, only its failure text is reported and no body is written.
    if (!page) {
        Complain(url + ": " + ToUtf8(page.failure));
        return kExitRequestFailed;
    }
    std::fwrite(page.body.data(), 1, page.body.size(), stdout);
    std::fflush(stdout);
    // A cut body has already been written in full and the exit stays kExitOk; the cut is reported
    // only on stderr.
    if (page.truncated)
        Complain(url + ": the body was cut at " + std::to_string(page.body.size()) + " bytes");
    return kExitOk;
}

} // namespace gleaner::cli
