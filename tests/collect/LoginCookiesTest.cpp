// The login cookies kept in the program folder: what a restart finds, and who may read the file.

#include "collect/LoginCookies.h"

#include "fixtures/TestSite.h"
#include "http/CurlHandle.h"
#include "http/HttpFetch.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <ctime>

using namespace gleaner;
using gleaner::test::ReadFileBytes;
using gleaner::test::TempDir;
using gleaner::test::TestSite;
using gleaner::test::WriteFileBytes;

namespace {

// Each test starts and ends with an empty process-wide cookie store, so cookies set in one test
// never reach the next; dir is a scratch folder for the saved file and site is a loopback server
// to send cookies to.
class LoginCookiesTest : public ::testing::Test {
protected:
    void SetUp() override {
        InitCurl();
        ProcessCookieStore().Clear();
    }
    void TearDown() override { ProcessCookieStore().Clear(); }

    // The domain is the loopback address the test site listens on, so stored cookies match its
    // requests; an expiry of 0 is what a session cookie is saved with, as the expected file line
    // below shows.
    static CookieRecord Cookie(const char* name, const char* value, std::int64_t expiry = 0) {
        CookieRecord c;
        c.domain = "127.0.0.1";
        c.name = name;
        c.value = value;
        c.expiry = expiry;
        return c;
    }
    // Only the permission bits are kept; if stat fails, st stays zeroed and the result is 0, which
    // fails the check below.
    static unsigned Mode(const std::string& path) {
        struct stat st {};
        ::stat(path.c_str(), &st);
        return st.st_mode & 0777;
    }

    TempDir dir;
    TestSite site;
};

TEST_F(LoginCookiesTest, ALoginSurvivesARestartAndGoesWithPlainDownloads) {
    CookieStore& store = ProcessCookieStore();
    CookieRecord session = Cookie("sid", "s3cret");
    session.httpOnly = true;
    ASSERT_TRUE(store.SetCookie(session)); // a session cookie: what most logins set
    ASSERT_TRUE(store.SetCookie(Cookie("lang", "cn", std::time(nullptr) + 3600)));
    // A file someone made readable by all is made private again.
    WriteFileBytes(LoginCookiesPath(dir.Path()), "old");
    ::chmod(LoginCookiesPath(dir.Path()).c_str(), 0644);
    // The save overwrites the 0644 file and must leave it readable and writable by its owner only.
    ASSERT_TRUE(SaveLoginCookies(dir.Path(), store));
    EXPECT_EQ(Mode(LoginCookiesPath(dir.Path())), 0600u);
    const std::string file = ReadFileBytes(LoginCookiesPath(dir.Path()));
    // A Netscape cookie-file line: the HttpOnly mark prefixed to the domain, then tab-separated
    // subdomain flag, path, secure flag, expiry, name and value.
    EXPECT_NE(file.find("#HttpOnly_127.0.0.1\tFALSE\t/\tFALSE\t0\tsid\ts3cret\n"), std::string::npos) << file;

    store.Clear(); // the next start
    // The session cookie saved with expiry 0 is loaded back rather than dropped as expired, so the
    // count is 2.
    EXPECT_EQ(LoadLoginCookies(dir.Path(), store), 2);
    // A plain fetch with no extra options must send both loaded cookies, which the page echoes
    // back in its body.
    const FetchResult page = FetchPage(site.Url("/echo-cookies"));
    ASSERT_TRUE(page);
    EXPECT_NE(page.body.find("sid=s3cret"), std::string::npos) << page.body;
    EXPECT_NE(page.body.find("lang=cn"), std::string::npos) << page.body;
}

TEST_F(LoginCookiesTest, ExpiredBrokenAndCommentLinesAreLeftOut) {
    const std::string expired = std::to_string(std::time(nullptr) - 10);
    // The file mixes CRLF and LF endings and has a header comment, an expired cookie, a non-cookie
    // line, a blank line and a last line without a newline; only the last cookie may load.
    WriteFileBytes(LoginCookiesPath(dir.Path()), "# Netscape HTTP Cookie File\r\n"
                                                 "127.0.0.1\tFALSE\t/\tFALSE\t" +
                                                     expired +
                                                     "\told\t1\r\n"
                                                     "not a cookie line\n"
                                                     "\n"
                                                     "127.0.0.1\tFALSE\t/\tFALSE\t0\tkept\t2");
    EXPECT_EQ(LoadLoginCookies(dir.Path(), ProcessCookieStore()), 1);
    const auto all = ProcessCookieStore().AllCookies();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].name, "kept");
    // A folder that does not exist yields 0 cookies loaded rather than an error.
    EXPECT_EQ(LoadLoginCookies(dir.File("no-such-folder"), ProcessCookieStore()), 0);
}

} // namespace
