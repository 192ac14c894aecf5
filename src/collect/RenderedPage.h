#pragma once
// Taking a page as the browser pane shows it, after the page's scripts have built it: scrolled to
// the bottom as often as asked, each time until the page settles, then its markup read. Internal to
// src/collect.

#include "collect/PageTaker.h"
#include "page/Document.h"

#include <functional>

namespace gleaner::detail {

/// How long a page must be quiet to count as settled, and how long a scroll waits for that at most.
constexpr int kSettleQuietMs = 500;
constexpr int kSettleLimitMs = 10000;
/// The most scrolls a page gets, whatever the rules ask.
constexpr int kMostScrolls = 100;
/// The longest markup taken, in UTF-16 units; a longer document is cut there.
constexpr std::int64_t kLargestRenderedChars = std::int64_t{64} << 20;

/// Scrolls the document to its bottom up to `times` times, waiting after each scroll until the page
/// has settled: no data request under way and nothing started, finished or grown for the quiet
/// time, or the limit passed. Stops early once a scroll brings nothing more, when cancelled, or when
/// the document stops answering (reading it then says whether it hangs or went elsewhere).
void ScrollAndSettle(Document& document, int times, const std::function<bool()>& cancelled);

/// The rendered document as a taken page: its markup in the code page for matching, and as UTF-8
/// with a meta charset for saving.
TakenPage TakeRendered(RenderedDocument rendered);

/// UTF-8 markup as a saved page holds it: <meta charset="utf-8"> first in its head, so that the
/// saved file reads right whatever charset the page declared.
Bytes WithUtf8Meta(std::string_view utf8Html);

} // namespace gleaner::detail
