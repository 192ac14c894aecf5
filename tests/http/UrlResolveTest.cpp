// Address resolution against a page's address, and the page's <base href>.

#include "http/UrlResolve.h"
#include "http/UrlHelpers.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <string>

using namespace gleaner;

namespace {

struct Case {
    std::string base;
    Text captured;
    std::string expected;
};

template <std::size_t N> void Check(const Case (&cases)[N]) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.base + " + " + ToUtf8(c.captured));
        EXPECT_EQ(ResolveAddress(c.base, c.captured), c.expected);
    }
}

} // namespace

TEST(ResolveAddress, RelativeReferencesOfTheUsualForms) {
    const std::string page = "http://127.0.0.1:8080/news/2024/list.htm?p=1#top";
    const Case cases[] = {
        {page, "/article/1.html", "http://127.0.0.1:8080/article/1.html"},
        {page, "./t3714580.htm", "http://127.0.0.1:8080/news/2024/t3714580.htm"},
        {page, "../../jgzn.htm", "http://127.0.0.1:8080/jgzn.htm"},
        {page, "../../../../too/far.htm", "http://127.0.0.1:8080/too/far.htm"},
        {page, "x.htm", "http://127.0.0.1:8080/news/2024/x.htm"},
        {page, "?page=2", "http://127.0.0.1:8080/news/2024/list.htm?page=2"},
        {page, "//other.test/p", "http://other.test/p"},
        {page, "///other.test/p", "http://other.test/p"},
        {page, "#frag", "http://127.0.0.1:8080/news/2024/list.htm?p=1#frag"},
        {page, "x.htm#frag", "http://127.0.0.1:8080/news/2024/x.htm#frag"},
        {page, "a/./b/../c.htm", "http://127.0.0.1:8080/news/2024/a/c.htm"},
        {page, "..\\up.htm", "http://127.0.0.1:8080/news/up.htm"}, // backslashes read as slashes
        {page, "Article.Asp?lang=_c&Art_ID=29698", "http://127.0.0.1:8080/news/2024/Article.Asp?lang=_c&Art_ID=29698"},
        {"https://h.test/a/", "b.htm", "https://h.test/a/b.htm"},
        {"https://h.test", "b.htm", "https://h.test/b.htm"},
        {"https://h.test/a/", "//o.test/x", "https://o.test/x"},
        // An address without scheme, as the list-page address may be written, counts as http.
        {"127.0.0.1:5000/list/1.htm", "2.htm", "http://127.0.0.1:5000/list/2.htm"},
    };
    Check(cases);
}

TEST(ResolveAddress, StandardExamples) {
    const std::string rfc = "http://a/b/c/d;p?q";
    const std::string org = "http://example.org/foo/bar";
    const Case cases[] = {
        {rfc, "g", "http://a/b/c/g"},
        {rfc, "g/", "http://a/b/c/g/"},
        {rfc, "/g", "http://a/g"},
        {rfc, "//g", "http://g/"},
        {rfc, "?y", "http://a/b/c/d;p?y"},
        {rfc, "g?y", "http://a/b/c/g?y"},
        {rfc, "#s", "http://a/b/c/d;p?q#s"},
        {rfc, "g?y#s", "http://a/b/c/g?y#s"},
        {rfc, ";x", "http://a/b/c/;x"},
        {rfc, "g;x?y#s", "http://a/b/c/g;x?y#s"},
        {rfc, ".", "http://a/b/c/"},
        {rfc, "..", "http://a/b/"},
        {rfc, "../g", "http://a/b/g"},
        {rfc, "../..", "http://a/"},
        {rfc, "../../../g", "http://a/g"},
        {rfc, "/./g", "http://a/g"},
        {rfc, "g.", "http://a/b/c/g."},
        {rfc, "..g", "http://a/b/c/..g"},
        {rfc, "g/../h", "http://a/b/c/h"},
        {org, "http://example\t.\norg", "http://example.org/"},
        {org, "http://user:pass@foo:21/bar;par?b#c", "http://user:pass@foo:21/bar;par?b#c"},
        {org, "http:foo.com", "http://example.org/foo/foo.com"},
        {org, "\t   :foo.com   \n", "http://example.org/foo/:foo.com"},
        {org, " foo.com  ", "http://example.org/foo/foo.com"},
        {org, "http://f:21/ b ? d # e ", "http://f:21/%20b%20?%20d%20#%20e"},
        {org, "http://f:/c", "http://f/c"},
        {org, "http://f:80/c", "http://f/c"},
        {"https://h.test/", "https://f:443/c", "https://f/c"},
        {org, "http://f:8080/c", "http://f:8080/c"},
        {org, "\\\\server\\file", "http://server/file"},
        {org, "/\\server/file", "http://server/file"},
        {org, "http:\\\\www.google.com\\foo", "http://www.google.com/foo"},
        {org, "https:h.test/x", "https://h.test/x"}, // another scheme: its host follows
        {org, "HTTP://Www.Example.ORG/Path", "http://www.example.org/Path"},
        {org, "http://www.google.com/foo?bar=baz# \xC2\xBB"_t, "http://www.google.com/foo?bar=baz#%20%C2%BB"},
        {org, "a'b\"c<d>e`f{g}h|i^j?k'l\"m#n`o",
         "http://example.org/foo/a'b%22c%3Cd%3Ee%60f%7Bg%7Dh|i^j?k%27l%22m#n%60o"},
        {org, "%41%zz", "http://example.org/foo/%41%zz"}, // what is already encoded stays
    };
    Check(cases);
}

TEST(ResolveAddress, UserInformationIpv6AndPorts) {
    const std::string page = "http://127.0.0.1:8080/d/p.htm";
    const Case cases[] = {
        {page, "http://localhost:secret@127.0.0.1/x", "http://localhost:secret@127.0.0.1/x"},
        {page, "http://[::1]:8080/p", "http://[::1]:8080/p"},
        {page, "http://[::1]/p", "http://[::1]/p"},
        {"http://[::1]:8080/d/p.htm", "../q.htm", "http://[::1]:8080/q.htm"},
        {"http://[::1]:8080/d/p.htm", "//[::1]:81/", "http://[::1]:81/"},
        {page, "http://h.test:65535/", "http://h.test:65535/"},
        {page, "http://h.test:65536/", ""},
        {page, "http://h.test:8x/", ""},
        {page, "http://[::1/", ""},
    };
    Check(cases);
}

TEST(ResolveAddress, NothingToFetch) {
    const std::string page = "http://127.0.0.1:8080/d/p.htm";
    const Case cases[] = {
        {page, "", ""},
        {page, "   ", ""},
        {page, "\xA1\xA1 \t\r\n", ""},
        {page, "http://", ""},
        {page, "https://", ""},
        {page, "//", ""},
        {page, "javascript:void(0)", ""},
        {page, " JavaScript:open('/a.htm')", ""},
        {page, "mailto:a@b.test", ""},
        {page, "file:///etc/passwd", ""},
        {page, "ftp://h.test/f", ""},
        {page, "data:text/html,x", ""},
        {page,
         "a\x01"
         "b.htm",
         ""},
        {page,
         "a\x7f"
         "b.htm",
         ""},
        {page, std::string("a\0b.htm", 7), ""},
        {page, "http://a b.test/", ""},
        {page, "http://user@/x", ""},
        // Without a usable page address only absolute addresses resolve.
        {"", "x.htm", ""},
        {"javascript:x", "x.htm", ""},
        {"", "http://h.test/x", "http://h.test/x"},
    };
    Check(cases);
}

TEST(ResolveAddress, BlanksAndNonAsciiText) {
    const std::string page = "http://127.0.0.1:8080/d/p.htm";
    const Case cases[] = {
        {page, "  /a/1.html  ", "http://127.0.0.1:8080/a/1.html"},
        {page, "\xA1\xA1/a/1.html\xA1\xA1", "http://127.0.0.1:8080/a/1.html"}, // full-width blanks
        {page, "\x01\x02 /a.htm \x1f", "http://127.0.0.1:8080/a.htm"},         // outer controls, as a browser strips
        {page, "/a/\n1.ht\tml\r", "http://127.0.0.1:8080/a/1.html"},
        {page, "/a b.htm", "http://127.0.0.1:8080/a%20b.htm"},
        // The page text is code-page: the address carries the characters' UTF-8.
        {page, "/新闻/列表.htm?kw=中文#第1段"_t,
         "http://127.0.0.1:8080/%E6%96%B0%E9%97%BB/%E5%88%97%E8%A1%A8.htm?kw=%E4%B8%AD%E6%96%87#%E7%AC%AC1%E6%AE%B5"},
    };
    Check(cases);
}

TEST(ResolveAddress, HostNamesOutsideAsciiTakeTheirAsciiForm) {
    const std::string page = "http://127.0.0.1:8080/d/p.htm";
    const Case cases[] = {
        {page, "http://中文.中国/x"_t, "http://xn--fiq228c.xn--fiqs8s/x"},
        {page, "http://BÜCHER.example/"_t, "http://xn--bcher-kva.example/"},
        {page, "//例子.测试:8080/a?q=1"_t, "http://xn--fsqu00a.xn--0zwm56d:8080/a?q=1"},
        {page, "http://faß.de/"_t, "http://xn--fa-hia.de/"}, // mapped as browsers do now, not to "fass"
        {"http://xn--fiq228c.xn--fiqs8s/d/p.htm", "../q.htm", "http://xn--fiq228c.xn--fiqs8s/q.htm"},
        {page, "http://ab\xE2\x80\xAE.test/"_t, ""}, // a direction override is no host
    };
    Check(cases);
}

TEST(ResolveAddress, QueryInThePagesCharset) {
    // As a browser sends a link's query: in the charset of the page it was found on; path and
    // fragment always in UTF-8.
    const std::string page = "http://127.0.0.1:8080/d/p.htm";
    const Text link = "/标签/?kw=中文&a=b c#中"_t;
    const std::string path = "http://127.0.0.1:8080/%E6%A0%87%E7%AD%BE/";
    const struct {
        const char* charset;
        std::string expected;
    } cases[] = {
        {"", path + "?kw=%E4%B8%AD%E6%96%87&a=b%20c#%E4%B8%AD"},
        {"UTF-8", path + "?kw=%E4%B8%AD%E6%96%87&a=b%20c#%E4%B8%AD"},
        {"utf-16le", path + "?kw=%E4%B8%AD%E6%96%87&a=b%20c#%E4%B8%AD"},
        {"GBK", path + "?kw=%D6%D0%CE%C4&a=b%20c#%E4%B8%AD"},
        {"gb2312", path + "?kw=%D6%D0%CE%C4&a=b%20c#%E4%B8%AD"},
        {"GB18030", path + "?kw=%D6%D0%CE%C4&a=b%20c#%E4%B8%AD"},
        {"Big5", path + "?kw=%A4%A4%A4%E5&a=b%20c#%E4%B8%AD"},
        {"ISO-8859-1", path + "?kw=%E4%B8%AD%E6%96%87&a=b%20c#%E4%B8%AD"}, // cannot hold it: UTF-8
        {"no-such-charset", path + "?kw=%E4%B8%AD%E6%96%87&a=b%20c#%E4%B8%AD"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.charset);
        EXPECT_EQ(ResolveAddress(page, link, c.charset), c.expected);
    }
}

TEST(ResolveAddress, VeryLongCaptures) {
    const std::string page = "http://127.0.0.1:8080/d/p.htm";
    const Text path(1 << 20, 'a');
    EXPECT_EQ(ResolveAddress(page, "/" + path), "http://127.0.0.1:8080/" + path);

    Text dots;
    while (dots.size() < (1u << 20))
        dots += "../";
    EXPECT_EQ(ResolveAddress(page, dots + "x.htm"), "http://127.0.0.1:8080/x.htm");

    // A megabyte of Chinese grows ninefold when encoded; what the URL parser refuses is no address.
    Text chinese;
    while (chinese.size() < (1u << 20))
        chinese += "中"_t;
    const std::string resolved = ResolveAddress(page, chinese);
    if (!resolved.empty()) {
        EXPECT_EQ(resolved.rfind("http://127.0.0.1:8080/d/%E4%B8%AD", 0), 0u);
    }
    EXPECT_EQ(ResolveAddress(page, std::string(1 << 20, ' ')), "");
    EXPECT_EQ(ResolveAddress(page, std::string(1 << 20, '\x01')), "");
}

TEST(ResolveAddress, ResultsReadTheSameByEveryParser) {
    // The helpers that take a request apart must agree with the parser that made the address.
    const std::string page = "http://127.0.0.1:8080/d/p.htm";
    for (const Text& ref :
         {Text("../a/b.htm?x=1#f"), Text("http://u:p@[::1]:81/q"), Text("//H.Test/"), Text("https://h.test?q=1"),
          Text("https://h.test:8443/p/?a=/b"), Text("?"), Text("/a@b/c:d")}) {
        SCOPED_TRACE(ref);
        const std::string url = ResolveAddress(page, ref);
        ASSERT_FALSE(url.empty());
        EXPECT_EQ(ResolveAddress("http://unrelated.test/", url), url); // resolving is idempotent

        CURLU* h = curl_url();
        ASSERT_EQ(curl_url_set(h, CURLUPART_URL, url.c_str(), 0), CURLUE_OK);
        char *host = nullptr, *port = nullptr, *path = nullptr, *query = nullptr;
        curl_url_get(h, CURLUPART_HOST, &host, 0);
        curl_url_get(h, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT);
        curl_url_get(h, CURLUPART_PATH, &path, 0);
        const bool hasQuery = curl_url_get(h, CURLUPART_QUERY, &query, 0) == CURLUE_OK;
        EXPECT_EQ(UrlHost(url), host);
        EXPECT_EQ(UrlPort(url), std::stoi(port));
        const std::string fragmentFree = UrlPath(url).substr(0, UrlPath(url).find('#'));
        EXPECT_EQ(fragmentFree, std::string(path) + (hasQuery ? "?" + std::string(query) : ""));
        curl_free(host);
        curl_free(port);
        curl_free(path);
        curl_free(query);
        curl_url_cleanup(h);
    }
}

TEST(DocumentBase, BaseHrefTakesPrecedence) {
    const std::string page = "http://127.0.0.1:8080/news/list.htm";
    const struct {
        const char* name;
        Text html;
        std::string expected;
    } cases[] = {
        {"none", "<html><head><title>t</title></head><body><a href='x'>x</a></body></html>", page},
        {"absolute", "<head><base href=\"http://h.test/root/\"></head>", "http://h.test/root/"},
        {"relative", "<head><base href=\"../static/\"></head>", "http://127.0.0.1:8080/static/"},
        {"single quotes", "<BASE HREF='/cms/'>", "http://127.0.0.1:8080/cms/"},
        {"unquoted", "<base target=_blank href=/cms/x/ >", "http://127.0.0.1:8080/cms/x/"},
        {"self-closing", "<base href=\"/a/\"/>", "http://127.0.0.1:8080/a/"},
        {"blanks around", "<base\n  href = \" /a/ \" >", "http://127.0.0.1:8080/a/"},
        {"first with href wins", "<base target=\"_top\"><base href=\"/one/\"><base href=\"/two/\">",
         "http://127.0.0.1:8080/one/"},
        {"javascript ignored", "<base href=\"javascript:alert(1)\">", page},
        {"other scheme ignored", "<base href=\"file:///etc/\">", page},
        {"empty ignored", "<base href=\"\">", page},
        {"no value", "<base href>", page},
        {"in a comment", "<!-- <base href=\"/old/\"> --><p>", page},
        {"basefont is no base", "<basefont href=\"/x/\">", page},
        {"unclosed", "<base href=\"/a/", "http://127.0.0.1:8080/a/"},
        {"cut tag", "<base", page},
        {"after chinese text", "<title>新闻</title><base href=\"新/\">"_t, "http://127.0.0.1:8080/news/%E6%96%B0/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DocumentBase(page, c.html), c.expected);
    }
    // Links of the page resolve against what DocumentBase gives.
    EXPECT_EQ(ResolveAddress(DocumentBase(page, "<base href=\"/cms/\">"), "a/1.htm"),
              "http://127.0.0.1:8080/cms/a/1.htm");
}

TEST(DocumentBase, LargePageWithoutBase) {
    Text html;
    while (html.size() < (4u << 20))
        html += "<p><a href=\"/a.htm\">中文</a><b>x</b><!-- c --></p>"_t;
    EXPECT_EQ(DocumentBase("http://h.test/", html), "http://h.test/");
    EXPECT_EQ(DocumentBase("http://h.test/", html + "<base href=/z/>"), "http://h.test/z/");
}
