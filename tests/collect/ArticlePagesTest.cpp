// Articles over several pages, taken from the loopback site: joined in order, and every way a
// chain must end (last page, a loop back, another site, the most pages, a page that fails).

#include "collect/ArticlePages.h"

#include "fixtures/TestSite.h"
#include "http/HttpFetch.h"
#include "page/PageDecoder.h"

#include <gtest/gtest.h>

#include <atomic>

using namespace gleaner;
using gleaner::test::SiteRequest;
using gleaner::test::SiteResponse;
using gleaner::test::TestSite;

namespace {

constexpr std::time_t kNow = 1717200000;

// Page n of an article: a paragraph of its own and a pager; next: what its 下一页 links to ("" none).
std::string ArticlePageHtml(int n, const std::string& next) {
    std::string html = "<html><head><meta charset=\"utf-8\"><title>长文章_某网</title></head><body><h1>长文章</h1>"
                       "<div class=\"content\"><p>第" +
                       std::to_string(n) +
                       "页的正文，内容足够长，写满了一段话，句子一个接一个，直到这一段结束为止。"
                       "这一页还有另一句话，也写得很长，好让正文像一篇真正的文章，然后翻到下一页。</p></div>"
                       "<div class=\"pages\">";
    if (!next.empty())
        html += "<a href=\"" + next + "\">下一页</a>";
    return html + "</div></body></html>";
}

struct Chain {
    TestSite site;
    std::atomic<int> taken{0};

    // Serves /a_N.html with a 下一页 to whatever link(N) says.
    explicit Chain(std::function<std::string(int)> link) {
        for (int n = 1; n <= 30; ++n)
            site.Handle("/a_" + std::to_string(n) + ".html", [n, link](const SiteRequest&) {
                return SiteResponse{200, {{"Content-Type", "text/html; charset=utf-8"}}, ArticlePageHtml(n, link(n))};
            });
    }

    ArticlePage Take(const std::string& address) {
        ++taken;
        const FetchResult r = FetchPage(FromUtf8(address), {});
        if (!r)
            return {};
        return {DecodePage(r.body, r.contentType).text, r.finalUrl};
    }

    JoinedArticle Follow(int most, const PageRule* rule = nullptr) {
        const std::string first = site.Url("/a_1.html");
        ArticlePage page = Take(first);
        taken = 0;
        return FollowArticlePages(
            page, rule, most, [this](const std::string& a) { return Take(a); }, kNow);
    }
};

std::vector<std::string> PageNumbers(const JoinedArticle& joined) {
    std::vector<std::string> numbers;
    const std::string body = ToUtf8(joined.article.bodyText);
    for (std::size_t at = 0; (at = body.find("第", at)) != std::string::npos; at += 3)
        numbers.push_back(body.substr(at + 3, body.find("页", at) - at - 3));
    return numbers;
}

using Strings = std::vector<std::string>;

TEST(ArticlePages, PagesAreJoinedUntilTheLastOne) {
    Chain chain([](int n) { return n < 3 ? "a_" + std::to_string(n + 1) + ".html" : std::string(); });
    const JoinedArticle joined = chain.Follow(kDefaultMostArticlePages);
    EXPECT_EQ(joined.pages, 3);
    EXPECT_EQ(PageNumbers(joined), (Strings{"1", "2", "3"}));
    EXPECT_EQ(ToUtf8(joined.article.title), "长文章");
    EXPECT_EQ(std::count(joined.article.bodyHtml.begin(), joined.article.bodyHtml.end(), '\n'), 2);
}

TEST(ArticlePages, ChainsEndAtLoopsOtherSitesAndTheMostPages) {
    {
        // Page 3 links back to page 1.
        Chain chain([](int n) { return "a_" + std::to_string(n < 3 ? n + 1 : 1) + ".html#top"; });
        EXPECT_EQ(PageNumbers(chain.Follow(20)), (Strings{"1", "2", "3"}));
        EXPECT_EQ(chain.taken, 2);
    }
    {
        // Page 2's 下一页 leads to another site (another port of this host): never taken.
        TestSite other;
        const std::string away = other.Url("/a_3.html");
        Chain chain([&](int n) { return n == 1 ? std::string("/a_2.html") : away; });
        EXPECT_EQ(PageNumbers(chain.Follow(20)), (Strings{"1", "2"}));
        EXPECT_EQ(other.Requests().size(), 0u);
    }
    {
        // An endless chain stops at the most pages.
        Chain chain([](int n) { return "a_" + std::to_string(n + 1) + ".html"; });
        EXPECT_EQ(chain.Follow(20).pages, 20);
        EXPECT_EQ(chain.Follow(4).pages, 4);
        EXPECT_EQ(chain.Follow(0).pages, 1);
    }
    {
        // A page that fails ends the chain with what was taken.
        Chain chain(
            [](int n) { return n == 2 ? std::string("/missing.html") : "a_" + std::to_string(n + 1) + ".html"; });
        EXPECT_EQ(PageNumbers(chain.Follow(20)), (Strings{"1", "2"}));
    }
}

TEST(ArticlePages, ARuleNamesTheNextPage) {
    Chain chain([](int n) { return n < 2 ? "a_" + std::to_string(n + 1) + ".html" : std::string(); });
    PageRule rule;
    Text problem;
    // The rule names page 5 wherever it is applied; page 5 names itself, which ends the chain.
    ASSERT_TRUE(rule.Compile(FromUtf8("xpath:concat('a_', 5, '.html')"), problem)) << ToUtf8(problem);
    EXPECT_EQ(PageNumbers(chain.Follow(20, &rule)), (Strings{"1", "5"}));
}

} // namespace
