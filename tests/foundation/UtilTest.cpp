// Splitting, finding files, sizes, formatting, text conversion and the memory line.
#include "foundation/Util.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

using testing_support::LogCapture;
using testing_support::TempDir;
using Util::StringList;

namespace {

TEST(Util, SplitString)
{
    struct Case {
        const char* text;
        const char* separators;
        unsigned flags;
        StringList expected;
    };
    // Without kSkipEmpty, leading separators give empty pieces and a trailing one adds a final
    // empty piece; an empty text gives no piece at all; any character in the separator string
    // splits.
    const Case cases[] = {
        {"CAM1,BKL1", " ,;", Util::kSkipEmpty, {"CAM1", "BKL1"}},
        {",,A", ",", Util::kSkipEmpty, {"A"}},
        {",,A", ",", 0, {"", "", "A"}},
        {"USR/Application/Output.maxTotalSize", "./\\", 0, {"USR", "Application", "Output", "maxTotalSize"}},
        {"", ",", 0, {}},
        {"a\tb\t", "\t", 0, {"a", "b", ""}},
        {"a\tb\t", "\t", Util::kSkipEmpty, {"a", "b"}},
        {"CAM1; BKL1", " ,;", Util::kSkipEmpty, {"CAM1", "BKL1"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Util::SplitString(c.text, c.separators, c.flags), c.expected) << c.text;
    }
}

TEST(Util, GetFolder)
{
    // The folder keeps its final separator, either slash counts, and a bare name gives an empty
    // folder.
    EXPECT_EQ(Util::GetFolder("Video\\capture.cpt"), "Video\\");
    EXPECT_EQ(Util::GetFolder("/a/b/c.cpt"), "/a/b/");
    EXPECT_EQ(Util::GetFolder("capture.cpt"), "");
    EXPECT_EQ(Util::GetFolder(Util::GetProgramFolder() + "x").back(), '/');
}

TEST(Util, FindFilesByMask)
{
    TempDir dir;
    LogCapture log;
    dir.Write("b.cpt", "1");
    dir.Write("a.cpt", "22");
    dir.Write("c.txt", "333");
    // The trailing separator is dropped here because FindFiles adds a backslash between the folder
    // and each name.
    const std::string folder = dir.Path().substr(0, dir.Path().size() - 1); // without the separator
    const StringList found = Util::FindFiles("*.cpt", folder);
    // a.cpt comes back first although b.cpt was written first, and c.txt does not match the mask.
    EXPECT_EQ(found, (StringList{folder + "\\a.cpt", folder + "\\b.cpt"}));
    // a.cpt holds the two bytes "22".
    EXPECT_EQ(Util::GetFileSize(found[0]), 2u);

    // An existing folder without matches is quiet; a missing folder is reported.
    EXPECT_TRUE(Util::FindFiles("*.avi", dir.Path()).empty());
    EXPECT_TRUE(log.Lines().empty());
    // A missing folder gives an empty list and one assert with the joined mask and error 3; the
    // condition lets error 18 pass, so a folder without matches stays quiet.
    EXPECT_TRUE(Util::FindFiles("*.cpt", dir.File("nowhere")).empty());
    ASSERT_EQ(log.Lines().size(), 1u);
    EXPECT_EQ(log.Lines()[0], "ASSERT Error starting file search with mask: '" + dir.File("nowhere") +
                                  "\\*.cpt' (0x80070003 The system cannot find the path specified). Condition: "
                                  "findHandle != (HANDLE)-1 || GetLastError() == 18L");
}

TEST(Util, FileSizeOfMissingFile)
{
    TempDir dir;
    LogCapture log;
    // A missing file gives kUnknownSize and one report naming the failed open.
    EXPECT_EQ(Util::GetFileSize(dir.File("missing.cpt")), Util::kUnknownSize);
    EXPECT_EQ(log.Lines(), StringList{"ASSERT file failed: 0x80070002 The system cannot find the file specified. "
                                      "Condition: file"});
}

TEST(Util, FormatIsCutAt4095)
{
    const std::string long5000(5000, 'z');
    // Both the narrow and the wide form cut the result at 4095 characters.
    EXPECT_EQ(Util::Format("%s", long5000.c_str()), std::string(4095, 'z'));
    EXPECT_EQ(Util::Format("%02d:%s", 7, "x"), "07:x");
    EXPECT_EQ(Util::FormatWide(L"%02d.%ls", 3, L"ä"), L"03.ä");
    EXPECT_EQ(Util::FormatWide(L"%ls", std::wstring(5000, L'w').c_str()).size(), 4095u);
}

TEST(Util, IntegerConversion)
{
    LogCapture log;
    struct Case {
        const char* text;
        int expected;
    };
    // Only leading digits are read: a sign or a leading blank gives 0, trailing letters are
    // ignored, leading zeros are allowed, and none of these is reported.
    const Case cases[] = {{"12", 12}, {"12abc", 12}, {"abc", 0}, {"-5", 0}, {"+5", 0}, {" 5", 0}, {"0007", 7}};
    for (const Case& c : cases) {
        EXPECT_EQ(Util::StringUtil::ToInt(c.text, 99), c.expected) << c.text;
    }
    EXPECT_TRUE(log.Lines().empty());
    // Only the empty string returns the fallback 99, and it is reported.
    EXPECT_EQ(Util::StringUtil::ToInt("", 99), 99);
    EXPECT_EQ(log.Lines(), StringList{"ASSERT Error converting string '' to type 'int'. Condition: false"});
}

TEST(Util, TextConversionRoundTripsEveryFileName)
{
    // The round trip must keep every byte, including the invalid, overlong and surrogate sequences
    // named in the strings.
    const std::string names[] = {
        "capture 2026.12.12 10-00-00.cpt", "Ä Ö ü €", "\xF0\x9F\x9A\x97 car",
        std::string("bad \xFF\xFE bytes \xC3"), std::string("overlong \xC0\xAF"), std::string("\xED\xA0\x80 surrogate"),
    };
    for (const std::string& name : names) {
        EXPECT_EQ(Util::UnicodeToAnsi(Util::AnsiToUnicode(name)), name);
    }
    EXPECT_EQ(Util::AnsiToUnicode("Ä€"), L"Ä€");
    EXPECT_EQ(Util::UnicodeToAnsi(L"Ä€"), "Ä€");
}

TEST(Util, MemoryLineShowsChangeSinceLastCall)
{
    LogCapture log;
    Util::dumpMemoryStats("first");
    // 64 << 20 is 64 MiB, filled with ones so the pages are really touched.
    std::vector<char> grab(64 << 20, 1); // touch memory so the figures move
    Util::dumpMemoryStats("second");
    const auto lines = log.Lines();
    ASSERT_EQ(lines.size(), 2u);
    // The first call has no earlier figures, so only the label prefix is checked.
    EXPECT_EQ(lines[0].rfind("    Process Info: first", 0), 0u) << lines[0];
    EXPECT_NE(lines[1].find("phys: "), std::string::npos);
    EXPECT_NE(lines[1].find("virt: "), std::string::npos);
    // The figures are the machine's: other processes move them too, either way.
    EXPECT_TRUE(lines[1].find("   +") != std::string::npos || lines[1].find("   -") != std::string::npos) << lines[1];
    // Reading grab keeps the vector in use until after the second call.
    EXPECT_EQ(grab[12345], 1);
}

} // namespace
