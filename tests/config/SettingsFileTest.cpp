// Settings files in the encodings today's editors save: read through the rules file and the tagged
// fields as the code page, and written back as they came.

#include "config/SettingsFile.h"
#include "config/RulesFile.h"
#include "config/TaggedText.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace gleaner;
using gleaner::test::ReadFileBytes;
using gleaner::test::TempDir;
using gleaner::test::WriteFileBytes;

namespace {

// The same rules as a user writes them, UTF-8 in this source file.
const std::string kRulesUtf8 = "[起始页]2[/起始页]\r\n[目录名]新闻 ２[/目录名]\r\n[采集网址结尾]_①.html[/采集网址结尾]";

std::string Utf16(std::string_view utf8, bool bigEndian) {
    const std::u16string units = ToUtf16(FromUtf8(utf8));
    std::string out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (const char16_t u : units) {
        const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
        out.push_back(bigEndian ? hi : lo);
        out.push_back(bigEndian ? lo : hi);
    }
    return out;
}

std::string Encoded(std::string_view utf8, SettingsEncoding encoding) {
    switch (encoding) {
    case SettingsEncoding::Codepage:
        return FromUtf8(utf8);
    case SettingsEncoding::Utf8:
        return std::string(utf8);
    case SettingsEncoding::Utf8Bom:
        return "\xEF\xBB\xBF" + std::string(utf8);
    case SettingsEncoding::Utf16Le:
        return Utf16(utf8, false);
    case SettingsEncoding::Utf16Be:
        return Utf16(utf8, true);
    }
    return {};
}

const std::pair<const char*, SettingsEncoding> kEncodings[] = {
    {"gbk", SettingsEncoding::Codepage},          {"utf8", SettingsEncoding::Utf8},
    {"utf8 with bom", SettingsEncoding::Utf8Bom}, {"utf16 le", SettingsEncoding::Utf16Le},
    {"utf16 be", SettingsEncoding::Utf16Be},
};

TEST(SettingsFile, RulesFileReadsEveryEncoding) {
    for (const auto& [name, encoding] : kEncodings) {
        SCOPED_TRACE(name);
        TempDir dir;
        const RulesFile rules(dir.Path());
        const std::string bytes = Encoded(kRulesUtf8, encoding);
        WriteFileBytes(rules.Path(), bytes);
        EXPECT_EQ(rules.ReadRuleInt("起始页"_t), 2);
        EXPECT_EQ(rules.ReadRuleText("目录名"_t), "新闻 ２"_t);
        EXPECT_EQ(rules.ReadRuleText("采集网址结尾"_t), "_①.html"_t);
        EXPECT_EQ(rules.ReadRuleText("结束页"_t), "");
        const SettingsText read = ReadSettingsFile(rules.Path());
        EXPECT_EQ(read.encoding, encoding);
        EXPECT_EQ(read.text, FromUtf8(kRulesUtf8));
        // Written back, the file has its own bytes again.
        ASSERT_TRUE(WriteSettingsFile(rules.Path(), read.text, read.encoding));
        EXPECT_EQ(ReadFileBytes(rules.Path()), bytes);
    }
}

TEST(SettingsFile, Utf8WithoutMarkNeedsValidUtf8AndTheKeyInItsUtf8Spelling) {
    TempDir dir;
    const std::string path = dir.File("a.txt");
    const Text keys[] = {"起始页"_t};
    // "说" is CB B5 in GBK, which is also valid UTF-8: the key in its code-page spelling decides.
    const Text said[] = {"说"_t};
    WriteFileBytes(path, "[说]1[/说]"_t);
    ASSERT_EQ(ReadFileBytes(path), "[\xCB\xB5]1[/\xCB\xB5]");
    EXPECT_EQ(ReadSettingsFile(path, said).encoding, SettingsEncoding::Codepage);
    EXPECT_EQ(ReadTaggedField(path, "说"_t), "1");
    WriteFileBytes(path, "[说]1[/说]");
    EXPECT_EQ(ReadSettingsFile(path, said).encoding, SettingsEncoding::Utf8);
    EXPECT_EQ(ReadTaggedField(path, "说"_t), "1");
    // A UTF-8 key in a file that is not valid UTF-8 (a cut character) stays code page.
    WriteFileBytes(path, "[起始页]1[/起始页]\xE6\x96");
    EXPECT_EQ(ReadSettingsFile(path, keys).encoding, SettingsEncoding::Codepage);
    EXPECT_EQ(ReadTaggedField(path, "起始页"_t), "");
    // ASCII only: nothing tells UTF-8 apart, and nothing needs to.
    WriteFileBytes(path, "[a]1[/a]");
    EXPECT_EQ(ReadSettingsFile(path).encoding, SettingsEncoding::Codepage);
    // Without keys, a non-ASCII tag that is closed decides.
    WriteFileBytes(path, "[起始页]1[/起始页]");
    EXPECT_EQ(ReadSettingsFile(path).encoding, SettingsEncoding::Utf8);
    WriteFileBytes(path, "[起始页]1");
    EXPECT_EQ(ReadSettingsFile(path).encoding, SettingsEncoding::Codepage);
}

TEST(SettingsFile, TextEndsAtTheFirstZeroCharacterInEveryEncoding) {
    TempDir dir;
    const std::string path = dir.File("z.txt");
    const std::string withZero = kRulesUtf8 + std::string(1, '\0') + "[结束页]9[/结束页]";
    for (const auto& [name, encoding] : kEncodings) {
        SCOPED_TRACE(name);
        WriteFileBytes(path, Encoded(withZero, encoding));
        EXPECT_EQ(ReadTaggedField(path, "起始页"_t), "2");
        EXPECT_EQ(ReadTaggedField(path, "结束页"_t), "");
    }
    // An odd last byte of UTF-16 is no character.
    WriteFileBytes(path, Utf16("[a]1[/a]", false) + "x");
    EXPECT_EQ(ReadSettingsFile(path).text, "[a]1[/a]");
}

TEST(SettingsFile, WriteTaggedTextKeepsTheEncodingOfTheFileItReplaces) {
    TempDir dir;
    const std::string path = dir.File("发布配置.txt");
    const std::vector<std::pair<Text, Text>> fields = {{"后台账号编辑框"_t, "管理员"_t}, {"栏目ID编辑框"_t, "7"}};
    // A new file: the code page.
    ASSERT_TRUE(WriteTaggedText(path, fields));
    EXPECT_EQ(ReadFileBytes(path), "[后台账号编辑框]管理员[/后台账号编辑框]\r\n[栏目ID编辑框]7[/栏目ID编辑框]"_t);
    const std::string utf8 = "[后台账号编辑框]管理员[/后台账号编辑框]\r\n[栏目ID编辑框]7[/栏目ID编辑框]";
    for (const auto& [before, after] : std::vector<std::pair<std::string, std::string>>{
             {"[栏目ID编辑框]1[/栏目ID编辑框]", utf8},
             {"\xEF\xBB\xBF[栏目ID编辑框]1[/栏目ID编辑框]", "\xEF\xBB\xBF" + utf8},
             {Utf16("[栏目ID编辑框]1[/栏目ID编辑框]", true), Utf16(utf8, true)},
         }) {
        WriteFileBytes(path, before);
        ASSERT_TRUE(WriteTaggedText(path, fields));
        EXPECT_EQ(ReadFileBytes(path), after);
        EXPECT_EQ(ReadTaggedField(path, "后台账号编辑框"_t), "管理员"_t);
    }
}

TEST(SettingsFile, IsValidUtf8RejectsWhatStrictUtf8Forbids) {
    EXPECT_TRUE(IsValidUtf8(""));
    EXPECT_TRUE(IsValidUtf8("a\xC2\x80\xE4\xB8\xAD\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF"));
    for (const std::string bad : {"\x80", "\xC0\xAF", "\xC1\xBF", "\xE0\x80\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80",
                                  "\xF5\x80\x80\x80", "\xE4\xB8", "\xE4\x41\xAD", "\xFF"})
        EXPECT_FALSE(IsValidUtf8(bad)) << testing::PrintToString(bad);
}

} // namespace
