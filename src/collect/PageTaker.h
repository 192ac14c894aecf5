#pragma once
// The one path every page of a run takes: downloaded (or shown in the browser pane and then
// downloaded), judged, decoded into the code page, with the address its links resolve against.
// Internal to src/collect.

#include "collect/DownloadsAhead.h"
#include "collect/Runs.h"
#include "http/HttpFetch.h"
#include "http/SiteRequests.h"
#include "page/PageDecoder.h"

#include <atomic>
#include <map>
#include <mutex>
#include <string>

namespace gleaner::detail {

struct TakenPage {
    Bytes bytes;      // as downloaded: what a saved page holds
    Text text;        // decoded for matching
    std::string base; // what relative links of the page resolve against (its final address or <base href>)
    std::string charset; // the page's charset as decoded (a link's query is encoded in it)
    Text failure;     // empty when the page is usable; else the reason in a few words
    bool truncated = false;
    bool unfinished = false; // taken from the pane before it had finished loading
    bool robotsDenied = false; // not taken: the site's robots.txt disallows it

    explicit operator bool() const { return failure.empty(); }
};

class PageTaker {
public:
    struct Options {
        CharsetChoice charset;
        int retries = 2;
        int downloadsAtOnce = 1; // plain downloads fetched ahead by this many at once
        bool render = false;     // a page shown in the pane is taken as the browser built it
        int scrolls = 0;         // ... after scrolling it to the bottom this many times
        std::shared_ptr<SiteRequests> site; // the run's own request lines, proxies, politeness
    };
    PageTaker(const RunContext& context, CollectionSettings& settings, PageAutomation& automation,
              Options options);

    /// A plain download of the address (fetched ahead when it was asked for).
    TakenPage Download(const Text& address) const;
    /// Starts the plain download of an address the run will take later (nothing when downloads
    /// ahead are off).
    void Ahead(const Text& address, DownloadsAhead::Lane lane) const;
    bool FetchesAhead() const { return ahead_.Enabled(); }
    /// True once a stop request has stood for a moment: a page nearly there may still finish, one
    /// slow in coming ends within a second.
    bool Cancelled() const;
    /// The page the pane shows once it has loaded and waitMs have passed: downloaded from the
    /// address it shows, or as the browser built it when the run renders pages.
    TakenPage Shown(std::int64_t waitMs) const;
    /// Navigate the pane to the address, then Shown.
    TakenPage ViaBrowser(const Text& address, std::int64_t waitMs) const;
    /// Starts loading the address in the pane (nothing when there is no pane).
    void Navigate(const Text& address) const;

private:
    TakenPage Judge(FetchResult result) const;
    TakenPage Rendered() const;
    FetchOptions FetchOptionsOf() const;

    const RunContext& context_;
    CollectionSettings& settings_;
    PageAutomation& automation_;
    Options options_;
    mutable std::atomic<std::int64_t> stopSeenAtMs_{0};
    mutable DownloadsAhead ahead_;
    // For each host, the charset its pages that declare none were found in during this run.
    mutable std::mutex siteCharsetsMutex_;
    mutable std::map<std::string, std::string> siteCharsets_;
};

} // namespace gleaner::detail
