// The zip container of the .xlsx export, read back by Python's zipfile (which checks every CRC),
// with a streamed entry long enough to be compressed in many pieces on several threads.

#include "output/ZipWriter.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

using namespace gleaner;
using gleaner::test::ReadFileBytes;
using gleaner::test::TempDir;

namespace {

// Extracts the archive into `folder` after zipfile's own check; returns what the reader printed.
std::string ExtractWithPython(const std::string& zip, const std::string& folder) {
    const std::string command =
        "/usr/bin/python3 -c 'import sys, zipfile\n"
        "z = zipfile.ZipFile(sys.argv[1])\n"
        "bad = z.testzip()\n"
        "print(\"bad \" + bad if bad else \"ok\", *[i.filename for i in z.infolist()])\n"
        "z.extractall(sys.argv[2])' '" +
        zip + "' '" + folder + "' 2>&1";
    return gleaner::test::CommandOutput(command);
}

// Text that compresses like a sheet: repeated markup around varied words, several MiB.
std::string SheetLikeText(std::size_t bytes) {
    std::mt19937 random(7);
    std::string text;
    while (text.size() < bytes) {
        text += "<row r=\"" + std::to_string(text.size()) + "\"><c><is><t>";
        for (int k = random() % 40; k > 0; --k)
            text.push_back(static_cast<char>('a' + random() % 26));
        text += "\xE7\xBD\x91\xE9\xA1\xB5</t></is></c></row>";
    }
    return text;
}

} // namespace

TEST(ZipWriter, WholeAndStreamedEntriesReadBackExactly) {
    const std::string big = SheetLikeText(5 << 20);
    for (const bool large : {false, true}) {
        SCOPED_TRACE(large ? "zip64 sizes" : "plain sizes");
        TempDir dir;
        std::string archive;
        ZipWriter zip([&](std::string_view bytes) {
            archive.append(bytes);
            return true;
        });
        ASSERT_TRUE(zip.AddEntry("[Content_Types].xml", "<Types/>"));
        ASSERT_TRUE(zip.AddEntry("empty.xml", ""));
        ASSERT_TRUE(zip.BeginStream("xl/worksheets/sheet1.xml", large, 1));
        // Uneven writes, so pieces end anywhere.
        for (std::size_t at = 0; at < big.size(); at += 70001)
            ASSERT_TRUE(zip.WriteStream(std::string_view(big).substr(at, 70001)));
        ASSERT_TRUE(zip.EndStream());
        ASSERT_TRUE(zip.BeginStream("nothing.xml", large, 1));
        ASSERT_TRUE(zip.EndStream());
        ASSERT_TRUE(zip.Finish());
        EXPECT_LT(archive.size(), big.size() / 2) << "compressed";

        gleaner::test::WriteFileBytes(dir.File("a.zip"), archive);
        EXPECT_EQ(ExtractWithPython(dir.File("a.zip"), dir.File("out")),
                  "ok [Content_Types].xml empty.xml xl/worksheets/sheet1.xml nothing.xml\n");
        EXPECT_EQ(ReadFileBytes(dir.File("out/[Content_Types].xml")), "<Types/>");
        EXPECT_EQ(ReadFileBytes(dir.File("out/empty.xml")), "");
        EXPECT_TRUE(ReadFileBytes(dir.File("out/xl/worksheets/sheet1.xml")) == big);
        EXPECT_EQ(ReadFileBytes(dir.File("out/nothing.xml")), "");
    }
}

TEST(ZipWriter, ASinkThatFailsFailsTheArchive) {
    // In the first header, in the first entry, in the streamed one (which compresses to a few MiB).
    for (const std::size_t failAt : {std::size_t{10}, std::size_t{200}, std::size_t{1} << 19}) {
        SCOPED_TRACE(failAt);
        std::size_t written = 0;
        ZipWriter zip([&](std::string_view bytes) {
            written += bytes.size();
            return written < failAt;
        });
        const std::string big = SheetLikeText(8 << 20);
        bool ok = zip.AddEntry("a.xml", "<a/>") && zip.BeginStream("b.xml", false, 1);
        for (std::size_t at = 0; ok && at < big.size(); at += 1 << 20)
            ok = zip.WriteStream(std::string_view(big).substr(at, 1 << 20));
        ok = ok && zip.EndStream();
        EXPECT_FALSE(ok && zip.Finish());
        EXPECT_FALSE(zip.TooLarge());
    }
}
