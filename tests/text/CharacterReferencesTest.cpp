#include "text/CharacterReferences.h"

#include <gtest/gtest.h>

#include <string>

using namespace gleaner;

namespace {
const Text kFffd = "\xEF\xBF\xBD"_t; // U+FFFD in the code page
} // namespace

TEST(CharacterReferences, Decodes) {
    const struct {
        const char* name;
        Text in, out;
    } cases[] = {
        {"plain text", "no references", "no references"},
        {"empty", "", ""},
        {"basic named", "a&amp;b&lt;c&gt;d&quot;e&apos;", "a&b<c>d\"e'"},
        {"chinese around", "新&nbsp;闻"_t, "新\xC2\xA0闻"_t},
        {"named outside ascii", "&copy;&hellip;&rarr;&euro;", "©…→€"_t},
        {"two code points", "&NotEqualTilde;", "\xE2\x89\x82\xCC\xB8"_t},
        {"longest name", "&CounterClockwiseContourIntegral;", "∳"_t},
        {"case matters", "&AMP;&Amp;", "&&Amp;"},
        {"unknown name", "&foo; &nbspx;", "&foo; &nbspx;"},
        {"decimal", "&#47;&#20013;&#x6587;&#X41;&#x4e2D", "/中文A中"_t},
        {"leading zeros", "&#00065;&#x0000041;", "AA"},
        {"number without semicolon", "&#65x&#x41g", "AxAg"},
        {"no digits", "&#; &#x; &#xg; &# ", "&#; &#x; &#xg; &# "},
        {"zero", "&#0;", kFffd},
        {"out of range", "&#99999999;&#x110000;&#99999999999999999999;", kFffd + kFffd + kFffd},
        {"surrogates", "&#xD800;&#xDFFF;", kFffd + kFffd},
        {"highest kept", "&#x10FF7F;", "\xF4\x8F\xBD\xBF"_t},
        {"code page's reserved range", "&#x10FF80;&#x10FFFF;", kFffd + kFffd},
        {"windows-1252 range", "&#128;&#x99;&#x81;", "€™\xC2\x81"_t},
        {"legacy name without semicolon", "&amp &lt3 &copy 2020 AT&T", "& &lt3 © 2020 AT&T"_t},
        {"legacy name at the end", "a&amp", "a&"},
        {"not legacy without semicolon", "&hellip &rarr.", "&hellip &rarr."},
        {"query of an address", "list.php?id=3&amp;page=2&copy=1&not=2&para",
         "list.php?id=3&page=2&copy=1&not=2\xC2\xB6"_t},
        {"longest legacy prefix is no reference", "&notit; &ampx", "&notit; &ampx"},
        {"lone ampersands", "& && &;&", "& && &;&"},
        {"double escaped", "&amp;amp;", "&amp;"},
        {"after a chinese character", "中&lt;文"_t, "中<文"_t},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DecodeCharacterReferences(c.in), c.out) << c.name;
}

TEST(CharacterReferences, NbspAsBlank) {
    EXPECT_EQ(DecodeCharacterReferences("新&nbsp;闻&#160;&#xA0;&NonBreakingSpace;"_t, true), "新 闻   "_t);
    // A literal U+00A0 (from a page in another code page) too, with or without references about.
    EXPECT_EQ(DecodeCharacterReferences("贴\xC2\xA0吧"_t, true), "贴 吧"_t);
    EXPECT_EQ(DecodeCharacterReferences("贴\xC2\xA0吧&amp;"_t, true), "贴 吧&"_t);
    EXPECT_EQ(DecodeCharacterReferences("贴\xC2\xA0吧"_t, false), "贴\xC2\xA0吧"_t);
    // The bytes of U+00A0 across two four-byte characters are no U+00A0.
    const Text tricky = "\x81\x30\x81\x30\x84\x32\x81\x30"; // two four-byte characters
    EXPECT_EQ(DecodeCharacterReferences(tricky, true), tricky);
}

TEST(CharacterReferences, LargeTextWithoutReferencesIsCopied) {
    Text big(5 * 1024 * 1024, 'x');
    for (std::size_t i = 0; i < big.size(); i += 100)
        big.replace(i, 2, "\xD6\xD0"); // 中
    EXPECT_EQ(DecodeCharacterReferences(big, true), big);
    big.back() = '&';
    EXPECT_EQ(DecodeCharacterReferences(big), big);
}

TEST(CharacterReferences, EveryReferenceOfAFewThousand) {
    // Many references in a row, each a separate character: the table is searched for every one.
    std::string in, expected;
    for (int i = 0; i < 5000; ++i) {
        in += (i % 2) ? "&lt;" : "&#x4E2D;";
        expected += (i % 2) ? "<" : "中";
    }
    EXPECT_EQ(DecodeCharacterReferences(in), FromUtf8(expected));
}
