// The publishing settings file as an editor may save it: UTF-8 (with or without a mark) or UTF-16,
// read into the code page and written back in the same encoding.

#include "output/PublishSettings.h"

#include "support/TestSupport.h"
#include "text/SettingsEncoding.h"

#include <gtest/gtest.h>

using namespace gleaner;
using gleaner::test::ReadFileBytes;
using gleaner::test::TempDir;
using gleaner::test::WriteFileBytes;

namespace {

// The settings hold each value between an opening and closing bracketed tag, with CRLF between
// entries. There is no password tag, so the loaded password starts empty.
const std::string kUtf8 = "[后台网址编辑框]http://127.0.0.1/dede/[/后台网址编辑框]\r\n"
                          "[后台账号编辑框]管理员[/后台账号编辑框]\r\n[栏目ID编辑框]7[/栏目ID编辑框]\r\n"
                          "[内容标签编辑框]新闻,本地[/内容标签编辑框]\r\n[是否发布]是[/是否发布]";

TEST(PublishSettingsEncoding, Utf8AndUtf16FilesAreReadAndWrittenBackAsTheyCame) {
    // Going through the code page into UTF-16 gives the little-endian case the same characters as
    // the UTF-8 cases.
    const std::u16string wide = ToUtf16(FromUtf8(kUtf8));
    // UTF-16LE bytes are the FF FE mark followed by the low byte, then the high byte, of each code
    // unit.
    std::string le = "\xFF\xFE";
    for (const char16_t u : wide)
        le += {static_cast<char>(u & 0xFF), static_cast<char>(u >> 8)};
    // Each case pairs the bytes put on disk with the encoding the saved file must come back in.
    const struct {
        const char* name;
        std::string bytes;
        SettingsEncoding encoding;
    } cases[] = {
        {"utf8", kUtf8, SettingsEncoding::Utf8},
        {"utf8 with bom", "\xEF\xBB\xBF" + kUtf8, SettingsEncoding::Utf8Bom},
        {"utf16 le", le, SettingsEncoding::Utf16Le},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        WriteFileBytes(PublishSettingsPath(dir.Path()), c.bytes);
        PublishSettings s = LoadPublishSettings(dir.Path());
        EXPECT_EQ(s.backendAddress, "http://127.0.0.1/dede/");
        EXPECT_EQ(s.account, "管理员"_t);
        EXPECT_EQ(s.columnId, "7");
        EXPECT_EQ(s.tags, "新闻,本地"_t);
        EXPECT_EQ(s.publish, "是"_t);
        EXPECT_EQ(s.password, "");

        // The password tag is absent from every input, so saving must add a new tag pair, keep the
        // existing pairs and keep the original encoding.
        s.password = "密码1"_t;
        ASSERT_TRUE(SavePublishSettings(dir.Path(), s));
        // The written bytes are decoded separately from the loader, so the test sees which
        // encoding the save actually chose.
        const SettingsText written = DecodeSettingsBytes(ReadFileBytes(PublishSettingsPath(dir.Path())));
        EXPECT_EQ(written.encoding, c.encoding);
        EXPECT_NE(written.text.find("[后台密码编辑框]密码1[/后台密码编辑框]"_t), std::string::npos);
        EXPECT_NE(written.text.find("[后台账号编辑框]管理员[/后台账号编辑框]"_t), std::string::npos);
        EXPECT_EQ(LoadPublishSettings(dir.Path()).password, "密码1"_t);
    }
}

} // namespace
