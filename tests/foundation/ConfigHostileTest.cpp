// Settings files made to hurt the parser, values that do not survive a save, and settings
// outside the ranges the code can take.
#include "foundation/Config.h"
#include "foundation/ConfigText.h"
#include "platform/Files.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

using testing_support::LogCapture;
using testing_support::TempDir;

namespace {

std::string Nested(int depth)
{
    std::string text = "<?xml version=\"1.0\"?>\n<root>";
    for (int i = 0; i < depth; ++i) {
        text += "<a>";
    }
    for (int i = 0; i < depth; ++i) {
        text += "</a>";
    }
    return text + "</root>\n";
}

const std::string kGood = "<?xml version=\"1.0\"?>\n<root><Encoder><Mpeg bitrate=\"256\"/></Encoder></root>\n";

} // namespace

// Each file is refused whole, with one line naming why, before the parser sees it; the store
// goes on with what it had.
TEST(ConfigHostile, FilesThatWouldHurtTheParserAreRefusedWithOneLine)
{
    struct Case {
        const char* name;
        std::string text;
        const char* problem;
    };
    const Case cases[] = {
        {"40,000 nested elements", Nested(40000), "elements nested deeper than 64 levels"},
        {"an odd run of UTF-8 lead bytes at the end", kGood + "<!-- \xe5\xe5\xe5", "not valid UTF-8 at offset"},
        {"a cut sequence inside a value", "<root><A v=\"\xe5&amp;\"/></root>", "not valid UTF-8 at offset 12"},
        {"an overlong form", "<root><A v=\"\xc0\xaf\"/></root>", "not valid UTF-8 at offset 12"},
        {"a zero byte", std::string("<root>\0<A/></root>", 18), "a zero byte at offset 6"},
        {"more than a megabyte", kGood + std::string(ConfigText::kMaxBytes, ' '), "larger than 1048576 bytes"},
        {"depth hidden by '/>' in a value", "<root>" + [] {
             std::string s;
             for (int i = 0; i < 100; ++i) {
                 s += "<a x=\"/>\">";
             }
             return s;
         }(), "elements nested deeper than 64 levels"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        LogCapture log;
        dir.Write("config.xml", c.text);
        Config config("", "USR");
        config.MountXml("USR", kGood);
        EXPECT_FALSE(config.MountFile("USR", dir.File("config.xml")));
        EXPECT_NE(config.MountProblem().find(c.problem), std::string::npos) << config.MountProblem();
        EXPECT_EQ(log.Count("Settings for branch 'USR' refused: " + config.MountProblem()), 1u);
        EXPECT_EQ(config.GetValue("USR/Encoder/Mpeg.bitrate", 0), 256) << "what was mounted before stays";
    }
}

TEST(ConfigHostile, NestingUpToTheLimitAndAMissingFileAreNoProblem)
{
    TempDir dir;
    LogCapture log;
    Config config("", "USR");
    dir.Write("deep.xml", Nested(63)); // with its root: 64 levels
    EXPECT_TRUE(config.MountFile("USR", dir.File("deep.xml")));
    EXPECT_TRUE(config.MountProblem().empty());
    EXPECT_FALSE(config.MountFile("USR", dir.File("missing.xml")));
    EXPECT_TRUE(config.MountProblem().empty());
    dir.Write("broken.xml", "<root><a></root>");
    EXPECT_FALSE(config.MountFile("USR", dir.File("broken.xml")));
    EXPECT_NE(config.MountProblem().find("not well-formed XML"), std::string::npos);
}

// A value that the writer would encode into something else is not saved: the old file stays,
// instead of a file whose settings all read back as their defaults.
TEST(ConfigHostile, SaveKeepsTheOldFileWhenTheNewOneReadsBackDifferently)
{
    TempDir dir;
    LogCapture log;
    dir.Write("config.xml", kGood);
    Config config(dir.File("config.xml"), "USR");
    ASSERT_TRUE(config.SetAttribute("USR/Application/Camera", "format", "\xe5&"));
    EXPECT_FALSE(config.SaveFile(dir.File("config.xml"), "USR"));
    EXPECT_EQ(dir.Read("config.xml"), kGood);
    EXPECT_FALSE(platform::FileExists(dir.File("config.xml.new")));
    EXPECT_TRUE(log.Contains("Settings not saved into '" + dir.File("config.xml") + "': the written file"));

    // A value that survives saves as before, and reads back the same after each save.
    ASSERT_TRUE(config.SetAttribute("USR/Application/Camera", "format", "640 x 480 @ 15 & \xc3\xa4 <\"'>"));
    for (int round = 0; round < 3; ++round) {
        ASSERT_TRUE(config.SaveFile(dir.File("config.xml"), "USR"));
    }
    config.MountFile("AGAIN", dir.File("config.xml"));
    EXPECT_EQ(config.GetValue("AGAIN/Application/Camera.format", ""), "640 x 480 @ 15 & \xc3\xa4 <\"'>");
    EXPECT_EQ(config.GetValue("AGAIN/Encoder/Mpeg.bitrate", 0), 256);
}

// Values the code multiplies or allocates by are held to what it can take, with a line.
TEST(ConfigHostile, IntSettingsAreHeldToTheirRanges)
{
    struct Case {
        const char* element;
        const char* attribute;
        const char* value;
        int expected;
    };
    const Case cases[] = {
        {"Encoder/Mpeg", "bitrate", "2097152", 65536}, // times 1024 would overflow an int
        {"Encoder/Mpeg", "bitrate", "0", 1},
        {"Encoder/Mpeg", "bitrate", "1024", 1024},
        {"Application/Output", "maxTotalSize", "33554432", 33554432}, // 32 GiB: read in 64 bits elsewhere
        {"Application/Output", "bufferSize", "1000000", 65536},
        {"Application/Output", "bufferSize", "1", 1}, // the writer has its own lower bound
        {"Encoder/Mpeg", "maxFps", "0", 1},
        {"Application/FastPlay", "speed", "1000", 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.element) + "." + c.attribute + "=" + c.value);
        LogCapture log;
        Config config("", "USR");
        ASSERT_TRUE(config.SetAttribute(std::string("USR/") + c.element, c.attribute, c.value));
        const std::string key = std::string("USR/") + c.element + "." + c.attribute;
        EXPECT_EQ(config.GetValue(key, -7), c.expected);
        EXPECT_EQ(config.GetValue(key, -7), c.expected);
        const bool held = std::to_string(c.expected) != c.value;
        EXPECT_EQ(log.Count("Setting '/" + key + "' = "), held ? 1u : 0u);
    }
}
