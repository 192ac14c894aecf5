#pragma once
// ArticlePages: an article printed over several pages, joined into one. From the first page on,
// the next page's address is taken (by a rule, or found by itself: 下一页, rel="next", the page
// number after the current one) and followed until a page names none, names a page already taken,
// leads to another site, fails, or the most pages are taken. The title, time and byline are the
// first page's; the bodies are joined in page order.

#include "page/ArticleExtraction.h"
#include "page/PageRule.h"
#include "text/Text.h"

#include <ctime>
#include <functional>
#include <string>

namespace gleaner {

constexpr int kDefaultMostArticlePages = 20;

/// A page taken for the chain: its decoded text and the address its links resolve against; an
/// empty base when it could not be taken.
struct ArticlePage {
    Text text;
    std::string base;
};
using TakeArticlePage = std::function<ArticlePage(const std::string& address)>;

struct JoinedArticle {
    Article article;
    int pages = 0;
};

/// first: the first page, already taken. next: the rule giving the next page's address; null or
/// empty finds it by itself. most: pages taken at most, the first included (below 1: one).
JoinedArticle FollowArticlePages(const ArticlePage& first, const PageRule* next, int most, const TakeArticlePage& take,
                                 std::time_t now);

} // namespace gleaner
