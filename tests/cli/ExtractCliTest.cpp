// gleaner-cli extract as a user meets it: saved pages in several charsets, one JSON object a line.

#include "support/TestSupport.h"
#include "text/Charset.h"
#include "text/Text.h"

#include <gtest/gtest.h>

using namespace gleaner;
using gleaner::test::CommandOutput;
using gleaner::test::TempDir;
using gleaner::test::WriteFileBytes;

namespace {

const char* const kPage =
    "<html><head><meta charset=\"gbk\"><title>春季招聘会本周六举行_新闻_某某网</title></head><body>"
    "<h1>春季招聘会本周六举行</h1><div class=\"info\">2024-03-02 09:00 来源：某某日报 作者：张三</div>"
    "<div class=\"content\"><p>本周六，春季招聘会将在市会展中心举行，三百多家企业提供岗位一万余个。</p>"
    "<p>主办方提醒，求职者可提前在网上登记，现场凭身份证入场，入场免费。</p></div>"
    "<div class=\"footer\">版权所有 某某网</div></body></html>";

const char* const kLine =
    R"({"file":"gbk.html","title":"春季招聘会本周六举行","publishTime":"2024-03-02 09:00:00","author":"张三",)"
    R"("source":"某某日报","articleBody":"本周六，春季招聘会将在市会展中心举行，三百多家企业提供岗位一万余个。\n)"
    R"(主办方提醒，求职者可提前在网上登记，现场凭身份证入场，入场免费。","bodyHtml":"<div><p>本周六，春季招聘会将在市会展中心举行，)"
    R"(三百多家企业提供岗位一万余个。</p><p>主办方提醒，求职者可提前在网上登记，现场凭身份证入场，入场免费。</p></div>"})";

std::string Cli(const TempDir& dir, const std::string& args) {
    return CommandOutput("cd '" + dir.Path() + "' && '" + gleaner::test::BinDir() + "/gleaner-cli' extract " + args +
                         " 2>err; echo \"exit $?\"");
}

TEST(GleanerCliExtract, OneObjectALinePerFileInTheGivenOrder) {
    TempDir dir;
    Bytes gbk;
    ASSERT_TRUE(ConvertCharset("UTF-8", "GBK", kPage, gbk));
    WriteFileBytes(dir.File("gbk.html"), gbk);
    WriteFileBytes(dir.File("empty.html"), "");
    const std::string out = Cli(dir, "gbk.html empty.html");
    EXPECT_EQ(out, std::string(kLine) +
                       "\n"
                       R"({"file":"empty.html","title":"","publishTime":"","author":"","source":"","articleBody":"",)"
                       R"("bodyHtml":""})"
                       "\nexit 0\n");
    // --charset names the charset whatever the page says: GBK bytes read as UTF-8 are no such title.
    EXPECT_EQ(Cli(dir, "--charset UTF-8 gbk.html").find("春季招聘会"), std::string::npos);
    // A file that cannot be read is named; the others are still read.
    const std::string missing = Cli(dir, "missing.html gbk.html");
    EXPECT_EQ(missing, std::string(kLine) + "\nexit 1\n");
    EXPECT_NE(CommandOutput("cat '" + dir.File("err") + "'").find("missing.html"), std::string::npos);
}

TEST(GleanerCliExtract, BadUsageExitsTwo) {
    TempDir dir;
    for (const char* args : {"", "--charset", "--charset nothing-such gbk.html", "--bogus gbk.html"})
        EXPECT_EQ(Cli(dir, args), "exit 2\n") << args;
    EXPECT_NE(Cli(dir, "--help").find("Usage: gleaner-cli extract"), std::string::npos);
}

} // namespace
