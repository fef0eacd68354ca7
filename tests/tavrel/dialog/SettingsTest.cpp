// The settings page: what it shows, what OK checks, asks and saves, and the screen turn.
#include "DialogFixture.h"

#include "platform/Display.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>

using namespace dialog;
using namespace testing_support;

namespace {

class SettingsTest : public DialogTest {
protected:
    QString Shown(int id) { return Get<QComboBox>(id)->currentText(); }
    void Choose(int id, const char* text)
    {
        QComboBox* combo = Get<QComboBox>(id);
        const int index = combo->findText(text);
        ASSERT_GE(index, 0) << text;
        combo->setCurrentIndex(index);
    }
    void Type(const char* text) { Get<QLineEdit>(Ctl::StorageSize)->setText(text); }
    bool Saved() { return std::filesystem::exists(folder.File("config.xml")); }
};

TEST_F(SettingsTest, WithoutConfigTheBuiltInChoicesShow)
{
    ASSERT_TRUE(Open());
    Click(Ctl::Settings);
    EXPECT_EQ(dlg->CurrentPage(), Page::Settings);
    EXPECT_EQ(FocusId(), Ctl::Format);
    EXPECT_EQ(Shown(Ctl::Bitrate), "Camera's own") << "MJPEG cameras recorded as they send by default";
    EXPECT_EQ(Shown(Ctl::Fps), "No limit");
    EXPECT_EQ(Shown(Ctl::Preview), "Low");
    EXPECT_EQ(Shown(Ctl::ScreenAngle), "0");
    EXPECT_EQ(Shown(Ctl::VideoAngle), "0, no flip");
    EXPECT_EQ(Get<QLineEdit>(Ctl::StorageSize)->text(), "0");
    EXPECT_EQ(Get<QLabel>(Ctl::StorageUsedText)->text(), "0 MB");
    freeBytes = 3 * kMegabyte / 2 * 1024; // 1.5 GB
    Click(Ctl::Cancel);
    Click(Ctl::Settings);
    EXPECT_EQ(Get<QLabel>(Ctl::FreeSpaceText)->text(), "1.5 GB free, reserve 256.0 MB") << "the built-in reserve";
    EXPECT_EQ(Get<QComboBox>(Ctl::Bitrate)->count(), 6);
    EXPECT_EQ(Get<QComboBox>(Ctl::Fps)->count(), 8);
    EXPECT_EQ(Get<QComboBox>(Ctl::VideoAngle)->count(), 12);
    // The camera's formats (the test-pattern camera without a device), the first one chosen.
    QComboBox* format = Get<QComboBox>(Ctl::Format);
    ASSERT_GT(format->count(), 0);
    EXPECT_EQ(format->currentIndex(), 0);
    EXPECT_TRUE(format->currentText().contains(" x ")) << format->currentText().toStdString();

    Click(Ctl::Cancel);
    EXPECT_EQ(dlg->CurrentPage(), Page::MainMenu);
    EXPECT_FALSE(Saved()) << "Cancel writes nothing";
}

TEST_F(SettingsTest, StoredValuesAreShownAndOkSavesTheChangedOnes)
{
    StartServices("<Config><Application><Output maxTotalSize=\"204800\" maxFileSize=\"153600\"/><Preview period=\"5\"/>"
                  "<Rotation videoAngle=\"180\" videoFlip=\"1\"/></Application>"
                  "<Encoder><Mpeg bitrate=\"1224\" maxFps=\"7\" passThrough=\"0\"/></Encoder></Config>");
    std::filesystem::create_directories(folder.File("Video"));
    CaptureSpec spec;
    ASSERT_TRUE(WriteCaptureFile(folder.File("Video/big.cpt"), spec, PatternFrames(1, 3 * kMegabyte)));
    ASSERT_TRUE(Open());
    Click(Ctl::Settings);
    EXPECT_EQ(Shown(Ctl::Bitrate), "Low");
    EXPECT_EQ(Shown(Ctl::Fps), "7");
    EXPECT_EQ(Shown(Ctl::Preview), "Medium");
    EXPECT_EQ(Shown(Ctl::VideoAngle), "180, flip horz");
    EXPECT_EQ(Get<QLineEdit>(Ctl::StorageSize)->text(), "200");
    EXPECT_EQ(Get<QLabel>(Ctl::StorageUsedText)->text(), "3 MB");
    const QString freeText = Get<QLabel>(Ctl::FreeSpaceText)->text();
    EXPECT_TRUE(freeText.endsWith(", reserve 300.0 MB")) << "twice the per-file limit when that is larger: "
                                                         << freeText.toStdString();
    EXPECT_EQ(Get<QProgressBar>(Ctl::StorageUsed)->maximum(), 204800);
    EXPECT_EQ(Get<QProgressBar>(Ctl::StorageUsed)->value(), 3 * 1024);

    Choose(Ctl::Bitrate, "Best");
    Choose(Ctl::Fps, "15");
    Choose(Ctl::Preview, "High");
    Choose(Ctl::VideoAngle, "90, flip vert");
    Type("300");
    Click(Ctl::Ok);
    EXPECT_EQ(dlg->CurrentPage(), Page::MainMenu);
    EXPECT_TRUE(boxes.asked.empty());
    const std::string saved = folder.Read("config.xml");
    for (const char* attribute : {"bitrate=\"2048\"", "maxFps=\"15\"", "period=\"2\"", "videoAngle=\"90\"",
                                  "videoFlip=\"2\"", "maxTotalSize=\"307200\"", "passThrough=\"0\""}) {
        EXPECT_NE(saved.find(attribute), std::string::npos) << attribute << " in\n" << saved;
    }
    // The camera's own bitrate switches pass-through on and keeps the bitrate for other cameras.
    Click(Ctl::Settings);
    Choose(Ctl::Bitrate, "Camera's own");
    Click(Ctl::Ok);
    EXPECT_EQ(Setting("USR/Encoder/Mpeg.passThrough"), "1");
    EXPECT_EQ(Setting("USR/Encoder/Mpeg.bitrate"), "2048");
    EXPECT_EQ(Setting("USR/Application/Camera.format"), Get<QComboBox>(Ctl::Format)->currentText().toStdString());
}

// Storage sizes against 3 MB recorded and 100 MB free.
TEST_F(SettingsTest, StorageSizeOutsideTheDiskAsksToKeepTheOldValue)
{
    const char* small = "Storage size is too small to store already recorded data, use old value?";
    const char* large = "Storage size is too large too fit on disk, use old value?";
    struct Case {
        const char* typed;
        const char* question; // nullptr: none
        MessageAnswer answer;
        bool closes;
        const char* budget; // kB stored afterwards
    };
    const std::vector<Case> cases = {
        {"50", nullptr, MessageAnswer::Ok, true, "51200"},
        {"1", small, MessageAnswer::Ok, true, "10240"},
        {"1", small, MessageAnswer::Cancel, false, "10240"},
        {"abc", small, MessageAnswer::Ok, true, "10240"},     // converts to 0, below what is recorded
        {"500", large, MessageAnswer::Ok, true, "10240"},     // more than free plus recorded
        {"", large, MessageAnswer::Cancel, false, "10240"},   // empty: the largest budget
        {"5000", large, MessageAnswer::Ok, true, "10240"},    // beyond 4095 MB: never wrapped to 904 MB
        {"102", nullptr, MessageAnswer::Ok, true, "104448"},  // just below free plus recorded
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed + std::string(" ") + (c.question ? c.question : ""));
        TempDir program;
        std::filesystem::create_directories(program.File("Video"));
        CaptureSpec spec;
        ASSERT_TRUE(WriteCaptureFile(program.File("Video/big.cpt"), spec, PatternFrames(1, 3 * kMegabyte - 64)));
        program.Write("config.xml",
                      "<Config><Application><Output maxTotalSize=\"10240\"/></Application>"
                      "<Encoder><Mpeg bitrate=\"1024\"/></Encoder></Config>");
        freeBytes = 100 * kMegabyte;
        services = std::make_unique<StartupScope>(program.Path());
        dlg = std::make_unique<CTavrelDlg>(program.Path(), movie);
        ASSERT_TRUE(dlg->OnInitDialog());
        dlg->OnTimer();
        Click(Ctl::Settings);
        Choose(Ctl::Bitrate, "Medium");
        Type(c.typed);
        const size_t before = boxes.asked.size();
        if (c.question) {
            boxes.Answer(c.answer);
        }
        Click(Ctl::Ok);
        ASSERT_EQ(boxes.asked.size() - before, c.question ? 1u : 0u);
        if (c.question) {
            EXPECT_EQ(boxes.asked.back().text, c.question);
            EXPECT_EQ(boxes.asked.back().caption, "Warning");
        }
        EXPECT_EQ(dlg->CurrentPage(), c.closes ? Page::MainMenu : Page::Settings);
        EXPECT_EQ(Setting("USR/Application/Output.maxTotalSize"), c.budget);
        const std::string saved = program.Read("config.xml");
        // Only a finished OK saves; the other settings go with it.
        EXPECT_EQ(saved.find("bitrate=\"1324\"") != std::string::npos, c.closes) << saved;
        dlg.reset();
        services.reset();
    }
}

TEST_F(SettingsTest, ScreenAngleTurnsTheDisplayOnlyWhenItNeedsTurning)
{
    platform::SetStoredDisplayOrientation(platform::DisplayOrientationNormal);
    ASSERT_TRUE(Open());
    Click(Ctl::Settings);
    Choose(Ctl::ScreenAngle, "90");
    Click(Ctl::Ok);
    EXPECT_EQ(Setting("USR/Application/Rotation.screen"), "90");
    EXPECT_EQ(platform::GetDisplayOrientation(), platform::DisplayOrientationNormal) << "90 asks for 0 degrees";
    EXPECT_EQ(dlg->CurrentPage(), Page::MainMenu);

    Click(Ctl::Settings);
    EXPECT_EQ(Shown(Ctl::ScreenAngle), "90");
    Choose(Ctl::ScreenAngle, "0");
    Click(Ctl::Ok);
    EXPECT_EQ(Setting("USR/Application/Rotation.screen"), "0");
    EXPECT_EQ(platform::GetDisplayOrientation(), platform::DisplayOrientation270);
    EXPECT_EQ(dlg->CurrentPage(), Page::MainMenu);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "the wait cursor is gone";
    dlg.reset();
    services.reset(); // shutdown puts the start orientation back
    EXPECT_EQ(platform::GetDisplayOrientation(), platform::DisplayOrientationNormal);
}

} // namespace
