// Scrolling until the page settles, and turning the shown markup into a taken page.

#include "collect/RenderedPage.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace gleaner::detail {

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kPollInterval = std::chrono::milliseconds(100);

bool Moved(const PageActivity& a, const PageActivity& b) {
    return a.requests != b.requests || a.responses != b.responses || a.height != b.height;
}

// Polls the page until it settles or the limit passes; nullopt when it stops answering. The last
// activity seen otherwise.
std::optional<PageActivity> WaitUntilSettled(Document& document, const PageActivity& start,
                                             const std::function<bool()>& cancelled) {
    const Clock::time_point begun = Clock::now();
    Clock::time_point lastMove = begun;
    PageActivity last = start;
    while (Clock::now() - begun < std::chrono::milliseconds(kSettleLimitMs) && !(cancelled && cancelled())) {
        std::this_thread::sleep_for(kPollInterval);
        const std::optional<PageActivity> now = document.Activity();
        if (!now)
            return std::nullopt;
        if (Moved(*now, last))
            lastMove = Clock::now();
        last = *now;
        if (last.pending == 0 && Clock::now() - lastMove >= std::chrono::milliseconds(kSettleQuietMs))
            break;
    }
    return last;
}

// Just past the start tag that begins at pos (a ">" inside a quoted attribute value does not end
// it); npos when the tag is not closed.
std::size_t StartTagEnd(std::string_view html, std::size_t pos) {
    char quote = 0;
    for (std::size_t k = pos; k < html.size(); ++k) {
        const char c = html[k];
        if (quote) {
            if (c == quote)
                quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            return k + 1;
        }
    }
    return std::string_view::npos;
}

bool StartsWithTag(std::string_view html, std::size_t pos, std::string_view name) {
    if (html.size() < pos + 1 + name.size() + 1 || html[pos] != '<')
        return false;
    for (std::size_t k = 0; k < name.size(); ++k)
        if ((html[pos + 1 + k] | 0x20) != name[k])
            return false;
    const char after = html[pos + 1 + name.size()];
    return after == '>' || after == ' ' || after == '\t' || after == '\n' || after == '\r' || after == '/';
}

} // namespace

void ScrollAndSettle(Document& document, int times, const std::function<bool()>& cancelled) {
    for (int k = 0; k < std::min(times, kMostScrolls); ++k) {
        if (cancelled && cancelled())
            return;
        const std::optional<PageActivity> before = document.Activity();
        if (!before || !document.ScrollToBottom())
            return;
        const std::optional<PageActivity> after = WaitUntilSettled(document, *before, cancelled);
        // At the bottom with nothing new, a further scroll would not move.
        if (!after || (after->height == before->height && after->requests == before->requests))
            return;
    }
}

TakenPage TakeRendered(RenderedDocument rendered) {
    TakenPage page;
    switch (rendered.outcome) {
    case RenderedDocument::Outcome::NoAnswer:
        page.failure = "页面无响应"_t;
        return page;
    case RenderedDocument::Outcome::Gone:
        page.failure = "读取时页面已跳转"_t;
        return page;
    case RenderedDocument::Outcome::Read:
        break;
    }
    page.bytes = WithUtf8Meta(ToUtf8(rendered.html));
    page.text = std::move(rendered.html);
    page.base = rendered.base.empty() ? std::move(rendered.location) : std::move(rendered.base);
    page.charset = std::move(rendered.charset);
    page.truncated = rendered.truncated;
    return page;
}

Bytes WithUtf8Meta(std::string_view utf8Html) {
    static constexpr std::string_view kMeta = "<meta charset=\"utf-8\">";
    // The markup starts with the html element's start tag, then normally the head's.
    std::size_t at = 0;
    if (StartsWithTag(utf8Html, 0, "html")) {
        const std::size_t htmlEnd = StartTagEnd(utf8Html, 0);
        if (htmlEnd != std::string_view::npos) {
            at = htmlEnd;
            if (StartsWithTag(utf8Html, htmlEnd, "head")) {
                const std::size_t headEnd = StartTagEnd(utf8Html, htmlEnd);
                if (headEnd != std::string_view::npos)
                    at = headEnd;
            }
        }
    }
    Bytes saved;
    saved.reserve(utf8Html.size() + kMeta.size());
    saved.append(utf8Html.substr(0, at)).append(kMeta).append(utf8Html.substr(at));
    return saved;
}

} // namespace gleaner::detail
