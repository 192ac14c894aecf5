// The chain of an article's pages: addresses compared without their fragment, sites by host and port.

#include "collect/ArticlePages.h"

#include "http/UrlHelpers.h"
#include "http/UrlResolve.h"
#include "page/ListLinks.h"

#include <set>

namespace gleaner {
namespace {

std::string WithoutFragment(const std::string& address) {
    return address.substr(0, address.find('#'));
}

// A non-empty rule decides alone: when it yields no address, the next-page link is not searched
// for by itself, and the empty result ends the chain.
std::string NextAddress(const ArticlePage& page, const PageSubject& subject, const PageRule* next) {
    Text captured;
    if (next && !next->Empty()) {
        const std::vector<Text> addresses = next->Addresses(subject);
        if (!addresses.empty())
            captured = addresses.front();
    } else {
        captured = FromUtf8(NextPageLink(subject.Parsed()));
    }
    if (captured.empty())
        return {};
    return ResolveAddress(page.base, captured);
}

} // namespace

JoinedArticle FollowArticlePages(const ArticlePage& first, const PageRule* next, int most, const TakeArticlePage& take,
                                 std::time_t now) {
    JoinedArticle joined;
    // seen starts with the first page, so a link back to it also stops the chain.
    std::set<std::string> seen{WithoutFragment(first.base)};
    const Text site = UrlHost(first.base, false, true);
    ArticlePage page = first;
    for (;;) {
        const PageSubject subject(page.text);
        const Article article = ExtractArticle(subject.Parsed(), now);
        // The first page gives the whole article. Later pages add only their body, joined by a
        // newline, and only when their body text is not empty.
        if (joined.pages == 0) {
            joined.article = article;
        } else if (!article.bodyText.empty()) {
            joined.article.bodyHtml += "\n" + article.bodyHtml;
            joined.article.bodyText += "\n" + article.bodyText;
        }
        ++joined.pages;
        // The check follows the count, so a most of 0 or below still takes exactly one page.
        if (joined.pages >= most)
            break;
        const std::string address = NextAddress(page, subject, next);
        // Stops on no address, an address already taken (fragment ignored), or a different host
        // and port than the first page.
        if (address.empty() || !seen.insert(WithoutFragment(address)).second || UrlHost(address, false, true) != site)
            break;
        ArticlePage taken = take(address);
        if (taken.base.empty())
            break;
        page = std::move(taken);
    }
    return joined;
}

} // namespace gleaner
