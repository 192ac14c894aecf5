// Taking a page: fetch, judge, decode.

#include "collect/PageTaker.h"

#include "collect/RenderedPage.h"
#include "http/UrlHelpers.h"
#include "http/UrlResolve.h"

#include <chrono>

namespace gleaner::detail {

namespace {

// The browse modes wait this long at most for the pane's page to finish loading.
constexpr int kLoadWaitMs = 30000;

} // namespace

PageTaker::PageTaker(const RunContext& context, CollectionSettings& settings, PageAutomation& automation,
                     Options options)
    : context_(context), settings_(settings), automation_(automation), options_(std::move(options)),
      ahead_(options_.downloadsAtOnce, FetchOptionsOf()) {}

FetchOptions PageTaker::FetchOptionsOf() const {
    FetchOptions fetch;
    fetch.retries = options_.retries;
    fetch.site = options_.site;
    fetch.cancelled = [this] { return Cancelled(); };
    return fetch;
}

bool PageTaker::Cancelled() const {
    // A stop click lets a page that is nearly there finish, as a run always did, but ends one that
    // is slow in coming within a second.
    constexpr std::int64_t kGraceMs = 500;
    if (!settings_.StopRequested())
        return false;
    const std::int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::steady_clock::now().time_since_epoch())
                                 .count();
    std::int64_t seen = 0;
    if (stopSeenAtMs_.compare_exchange_strong(seen, now))
        return false;
    return now - seen >= kGraceMs;
}

TakenPage PageTaker::Download(const Text& address) const { return Judge(ahead_.Take(address)); }

void PageTaker::Ahead(const Text& address, DownloadsAhead::Lane lane) const { ahead_.Ask(address, lane); }

TakenPage PageTaker::Shown(std::int64_t waitMs) const {
    const bool loaded = context_.pane && context_.pane->WaitForLoad(kLoadWaitMs);
    WaitPumping(waitMs);
    automation_.BindToWindow(context_.pane);
    if (!options_.render)
        return Download(automation_.GetLocation());
    // The browser shows an error page as readily as any other: it is no list of items.
    if (Text failure = context_.pane ? context_.pane->ShownLoadFailure() : Text(); !failure.empty()) {
        TakenPage failed;
        failed.failure = std::move(failure);
        return failed;
    }
    TakenPage page = Rendered();
    page.unfinished = !loaded && page;
    return page;
}

TakenPage PageTaker::Rendered() const {
    // The document shown now, not one bound earlier that the pane may have left.
    const std::shared_ptr<Document> document = context_.pane ? context_.pane->ShownDocument() : nullptr;
    RenderedDocument rendered; // no answer, unless the document gives one
    if (document) {
        ScrollAndSettle(*document, options_.scrolls, [this] { return Cancelled(); });
        rendered = document->Rendered(kLargestRenderedChars);
    }
    // A page shown but not answering is stuck in a script: every later page would wait on it too.
    if (rendered.outcome == RenderedDocument::Outcome::NoAnswer && context_.pane)
        context_.pane->EndUnresponsivePage();
    return TakeRendered(std::move(rendered));
}

TakenPage PageTaker::ViaBrowser(const Text& address, std::int64_t waitMs) const {
    if (context_.pane && !RobotsAllow(address, FetchOptionsOf())) {
        TakenPage denied;
        denied.failure = "robots.txt禁止"_t;
        denied.robotsDenied = true;
        return denied;
    }
    Navigate(address);
    return Shown(waitMs);
}

void PageTaker::Navigate(const Text& address) const {
    if (!context_.pane)
        return;
    // A page robots.txt disallows is not shown either, and the pane's load is a request to the
    // host like any other.
    const FetchOptions fetch = FetchOptionsOf();
    if (!RobotsAllow(address, fetch))
        return;
    if (options_.site && !options_.site->WaitForTurn(ToUtf8(UrlHost(address)), fetch.cancelled))
        return;
    context_.pane->Navigate(address);
}

TakenPage PageTaker::Judge(FetchResult result) const {
    TakenPage page;
    page.failure = std::move(result.failure);
    page.robotsDenied = result.robotsDenied;
    if (!page.failure.empty())
        return page;
    page.truncated = result.truncated;
    page.bytes = std::move(result.body);
    const std::string host = UrlHost(result.finalUrl, false, true);
    std::string siteCharset;
    {
        std::lock_guard lock(siteCharsetsMutex_);
        siteCharset = siteCharsets_[host];
    }
    DecodedPage decoded = DecodePage(page.bytes, result.contentType, options_.charset, &siteCharset);
    if (!siteCharset.empty()) {
        std::lock_guard lock(siteCharsetsMutex_);
        siteCharsets_[host] = siteCharset;
    }
    page.text = std::move(decoded.text);
    page.charset = std::move(decoded.charset);
    page.base = DocumentBase(result.finalUrl, page.text);
    return page;
}

} // namespace gleaner::detail
