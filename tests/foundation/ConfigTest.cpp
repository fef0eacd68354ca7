// Settings: mounting, key lookup, typed reads with their warnings, writes and saving.
#include "foundation/Config.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

using testing_support::LogCapture;
using testing_support::TempDir;

namespace {

// The user file mounted as branch USR. Its root is named Config, but a saved file gets a root
// named root instead (see the round-trip test). bufferSize="12abc" reads as 12 without a warning,
// empty="" fails the cast, Commented starts with a comment child, and Preview holds only
// attributes, so the last two read as having no element value.
const char* kUserFile = R"(<?xml version="1.0" encoding="utf-8"?>
<Config>
  <Application>
    <Output maxFileSize="1024" maxTotalSize="4096" bufferSize="12abc" empty=""/>
    <Preview show="yes" period="5"/>
    <Commented><!-- a note first -->text</Commented>
    <Name>Ä camera</Name>
  </Application>
  <Encoder><Mpeg bitrate="256" maxFps="15"/></Encoder>
</Config>
)";

// Each test gets a fresh temporary directory holding kUserFile, a Config that mounts it as USR,
// and the built-in document mounted as SYS.
class ConfigTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir.Write("config.xml", kUserFile);
        config = std::make_unique<Config>(dir.File("config.xml"), "USR");
        config->MountXml("SYS", Config::BuiltInDocument());
    }

    TempDir dir;
    LogCapture log;
    // Declared last, so it is destroyed first, while the log capture and the directory still
    // exist.
    std::unique_ptr<Config> config;
};

// Each read must add exactly its expected warning line or none. Backslashes and doubled slashes in
// a key find the same attribute as single slashes.
TEST_F(ConfigTest, IntegerReads)
{
    struct Case {
        const char* key;
        int defaultValue;
        int expected;
        // An empty string means the read must log nothing; the loop tests its first character.
        const char* warning; // empty: no warning line
    };
    const Case cases[] = {
        {"USR/Application/Output.maxTotalSize", 0, 4096, ""},
        {"USR\\Application\\Output.maxFileSize", 0, 1024, ""},
        {"USR//Application/Output.bufferSize", 512, 12, ""},
        {"USR/Application/Output.empty", 7,  7,
         "!!! Error casting setting '/USR/Application/Output.empty' = '' to type 'int', default used: '7'"},
        {"USR/Application/Output.missing", 3, 3,
         "!!! Setting '/USR/Application/Output.missing' of type 'int' not found, default used: '3'"},
        {"SYS/Application/Output.maxTotalSize", 0, 51200, ""},
        {"USR/Encoder/Mpeg.bitrate", 128, 256, ""},
    };
    for (const Case& c : cases) {
        const size_t before = log.Lines().size();
        EXPECT_EQ(config->GetValue(c.key, c.defaultValue), c.expected) << c.key;
        const auto lines = log.Lines();
        if (*c.warning) {
            ASSERT_EQ(lines.size(), before + 1) << c.key;
            EXPECT_EQ(lines.back(), c.warning);
        } else {
            EXPECT_EQ(lines.size(), before) << c.key;
        }
    }
}

// Only 1, 0 and true or false written all lower case, all upper case or capitalised parse. Text
// like "yes", "tRue", "" or "1 " falls back to the default and logs a cast error.
TEST_F(ConfigTest, BoolConversion)
{
    struct Case {
        const char* text;
        bool parses;
        bool value;
    };
    const Case cases[] = {
        {"1", true, true},      {"true", true, true},   {"TRUE", true, true},    {"True", true, true},
        {"0", true, false},     {"false", true, false}, {"FALSE", true, false},  {"False", true, false},
        {"yes", false, false},  {"", false, false},     {"tRue", false, false},  {"1 ", false, false},
    };
    for (const Case& c : cases) {
        // Overwrites the same attribute each round, creating the Flags element on the first, so
        // each read sees only the current text.
        config->SetAttribute("USR/Application/Flags", "value", c.text);
        // The failing texts all differ, so each warning is a new message and is not suppressed as
        // a repeat.
        const size_t before = log.Count("Error casting setting");
        // A default opposite to the parsed value shows whether conversion happened.
        const bool defaultValue = !c.value;
        EXPECT_EQ(config->GetValue("USR/Application/Flags.value", defaultValue), c.parses ? c.value : defaultValue)
            << "'" << c.text << "'";
        EXPECT_EQ(log.Count("Error casting setting"), before + (c.parses ? 0 : 1)) << "'" << c.text << "'";
    }
    // Comes from a failing case such as "yes": its expected value is false, so the default passed
    // is true.
    EXPECT_TRUE(log.Contains("to type 'bool', default used: 'true'"));
}

TEST_F(ConfigTest, TextsAndElementValues)
{
    EXPECT_TRUE(config->GetValue("SYS/Encoder/AllowedFormats/YV12", false));
    EXPECT_FALSE(config->GetValue("SYS/Encoder/AllowedFormats/UYVY", true));
    EXPECT_EQ(config->GetValue<std::string>("SYS/Application/Output", std::string()),
              "Video\\capture %04d.%02d.%02d %02d-%02d-%02d - %04d.%02d.%02d %02d-%02d-%02d.cpt");
    // A const char* default reads the attribute as text, here "ARM" from the built-in SYS
    // document.
    EXPECT_EQ(config->GetValue("SYS/Encoder/Mpeg.idct", "AUTO"), "ARM");
    EXPECT_EQ(config->GetValue("USR/Application/Name", ""), "Ä camera");
    // An element whose first child is a comment holds no value; neither does an empty one.
    EXPECT_EQ(config->GetValue("USR/Application/Commented", "dflt"), "dflt");
    EXPECT_EQ(config->GetValue("USR/Application/Preview", "none"), "none");
    // No fallback from USR to SYS.
    EXPECT_EQ(config->GetValue("USR/Encoder/AllowedFormats/YV12", false), false);
}

// A key with ".name" finds the element only when it carries that attribute. Only the top-level
// branch nodes count as mount nodes.
TEST_F(ConfigTest, FindNodeNeedsTheAttribute)
{
    EXPECT_NE(config->FindNode("USR/Application/Output"), nullptr);
    EXPECT_NE(config->FindNode("USR/Application/Output.maxTotalSize"), nullptr);
    EXPECT_EQ(config->FindNode("USR/Application/Output.nothing"), nullptr);
    EXPECT_EQ(config->FindNode("USR/Nowhere"), nullptr);
    EXPECT_TRUE(Config::IsMountNode(config->FindNode("USR")));
    EXPECT_TRUE(Config::IsMountNode(config->FindNode("SYS")));
    EXPECT_FALSE(Config::IsMountNode(config->FindNode("SYS/Application")));
}

// A save writes the branch under a root element. Existing attributes keep their order with a
// changed value in place, new ones are appended, and comments survive. Mounting the saved file as
// AGAIN reads the values back.
TEST_F(ConfigTest, SaveRoundTripKeepsAttributeOrder)
{
    ASSERT_TRUE(config->SetAttribute("USR/Application/Output", "maxTotalSize", 2048));
    ASSERT_TRUE(config->SetAttribute("USR/Application/Output", "added", "x"));
    ASSERT_TRUE(config->SaveFile(dir.File("saved.xml"), "USR"));
    const std::string saved = dir.Read("saved.xml");
    EXPECT_NE(saved.find("<root>"), std::string::npos);
    EXPECT_EQ(saved.find("<Config"), std::string::npos);
    EXPECT_NE(saved.find(R"(<Output maxFileSize="1024" maxTotalSize="2048" bufferSize="12abc" empty="" added="x")"),
              std::string::npos)
        << saved;
    EXPECT_NE(saved.find("<!-- a note first -->"), std::string::npos);

    config->MountFile("AGAIN", dir.File("saved.xml"));
    EXPECT_EQ(config->GetValue("AGAIN/Application/Output.maxTotalSize", 0), 2048);
    EXPECT_EQ(config->GetValue("AGAIN/Encoder/Mpeg.maxFps", 0), 15);
    EXPECT_EQ(config->GetValue("AGAIN/Application/Name", ""), "Ä camera");
}

TEST_F(ConfigTest, SaveFailures)
{
    // An unknown branch fails twice over, logging the node.get() assertion and then the doc.get()
    // assertion.
    EXPECT_FALSE(config->SaveFile(dir.File("x.xml"), "NOPE"));
    EXPECT_EQ(log.Count("ASSERT Assert failed. Condition: node.get()"), 1u);
    EXPECT_EQ(log.Count("ASSERT Assert failed. Condition: doc.get()"), 1u);
    EXPECT_FALSE(config->SaveFile(dir.File("missing-folder/x.xml"), "USR"));
    EXPECT_TRUE(log.Contains("ASSERT Assert failed. Condition: doc->SaveFile( fileName.c_str() )"));
}

// A missing user file creates no USR node, so reads fall back with a warning. A malformed file
// still creates its mount node, but with no children.
TEST(ConfigStore, MissingAndMalformedFiles)
{
    TempDir dir;
    LogCapture log;
    dir.Write("bad.xml", "<Config><Application></Config>");
    Config config(dir.File("none.xml"), "USR");
    EXPECT_TRUE(config.GetValue("USR/Application/Preview.show", true));
    EXPECT_EQ(config.FindNode("USR"), nullptr);
    EXPECT_FALSE(config.MountFile("BAD", dir.File("bad.xml")));
    EXPECT_TRUE(Config::IsMountNode(config.FindNode("BAD")));
    EXPECT_EQ(config.FindNode("BAD")->FirstChild(), nullptr);

    // The whole log, in order; "info branch" is the logged wording as it stands.
    const std::vector<std::string> expected = {
        "+++ Opening config",
        "+++ Mounting config file '" + dir.File("none.xml") + "' info branch 'USR'",
        "+++ No config file '" + dir.File("none.xml") + "': the built-in settings hold",
        "!!! Setting '/USR/Application/Preview.show' of type 'bool' not found, default used: 'true'",
        "+++ Mounting config file '" + dir.File("bad.xml") + "' info branch 'BAD'",
        "    Mounting XML-code into branch 'BAD'",
        "ASSERT Assert failed. Condition: doc.ErrorId() == TiXmlBase::TIXML_NO_ERROR",
    };
    EXPECT_EQ(log.Lines(), expected);
}

TEST(ConfigStore, SettingWithoutUserFileCreatesTheElement)
{
    TempDir dir;
    LogCapture log;
    Config config("", "USR");
    ASSERT_TRUE(config.SetAttribute("USR/Application/Output", "maxTotalSize", 777));
    EXPECT_EQ(config.GetValue("USR/Application/Output.maxTotalSize", 0), 777);
    ASSERT_TRUE(config.SaveFile(dir.File("config.xml"), "USR"));
    Config* second = nullptr;
    {
        // A second Config while one exists is refused with an assertion. The first stays the
        // instance, even after the refused one is destroyed.
        Config refused("", "X");
        second = Config::GetInstance();
    }
    EXPECT_EQ(second, &config);
    EXPECT_EQ(Config::GetInstance(), &config);
    EXPECT_TRUE(log.Contains("ASSERT Assert failed. Condition: !instance"));
}

TEST(ConfigStore, NoInstance)
{
    LogCapture log;
    EXPECT_EQ(Config::GetInstance(), nullptr);
    // With no instance, the static read returns the default and logs only the assertion, with no
    // not-found warning.
    EXPECT_EQ(Config::Value("USR/Application/Preview.period", 10), 10);
    EXPECT_EQ(log.Lines(), std::vector<std::string>{"ASSERT Assert failed. Condition: instance"});
}

// AnyCast on a pointer gives null for an empty Any and for a type other than the held one, even
// int against long. Only a null operand logs an assertion.
TEST(AnyHolder, CastsOnlyToTheHeldType)
{
    LogCapture log;
    Any empty;
    Any tag = Config::MountTag{};
    Any number = 5;
    EXPECT_EQ(AnyCast<Config::MountTag>(&empty), nullptr);
    EXPECT_NE(AnyCast<Config::MountTag>(&tag), nullptr);
    EXPECT_EQ(AnyCast<long>(&number), nullptr);
    ASSERT_NE(AnyCast<int>(&number), nullptr);
    EXPECT_EQ(*AnyCast<int>(&number), 5);
    EXPECT_EQ(AnyCast<int>(static_cast<Any*>(nullptr)), nullptr);
    EXPECT_EQ(log.Lines(), std::vector<std::string>{"ASSERT Assert failed. Condition: operand"});
}

} // namespace

namespace {
// A warning is written once per key and default pair: a hundred identical reads log one line.
TEST(ConfigStore, ARepeatedWarningIsWrittenOnce)
{
    LogCapture log;
    Config config("", "USR");
    for (int frame = 0; frame < 100; ++frame) {
        EXPECT_EQ(config.GetValue("USR/Application/Rotation.videoAngle", 0), 0);
    }
    // Another default is another message.
    EXPECT_EQ(config.GetValue("USR/Application/Rotation.videoAngle", 90), 90);
    // One line for the default 0 and one for the default 90.
    EXPECT_EQ(log.Count("Setting '/USR/Application/Rotation.videoAngle'"), 2u);
}
} // namespace
