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

// Adds helpers to read and set the settings page's controls and to tell whether config.xml was
// written.
class SettingsTest : public DialogTest {
protected:
    QString Shown(int id) { return Get<QComboBox>(id)->currentText(); }
    // Picks an entry by its exact text. The assertion fails when the text is not among the
    // choices.
    void Choose(int id, const char* text)
    {
        QComboBox* combo = Get<QComboBox>(id);
        const int index = combo->findText(text);
        ASSERT_GE(index, 0) << text;
        combo->setCurrentIndex(index);
    }
    void Type(const char* text) { Get<QLineEdit>(Ctl::StorageSize)->setText(text); }
    // Only existence is checked, so this tells whether anything at all was written.
    bool Saved() { return std::filesystem::exists(folder.File("config.xml")); }

    // The camera's formats come from the test-pattern camera, which stands in for a missing camera
    // only when asked for.
    struct TestCamera {
        // Sets the variable, overwriting any existing value, for the fixture's lifetime, and
        // removes it when the fixture is destroyed.
        TestCamera() { setenv("TAVREL_CAMERA", "test", 1); }
        ~TestCamera() { unsetenv("TAVREL_CAMERA"); }
    } testCamera;
};

TEST_F(SettingsTest, WithoutConfigTheBuiltInChoicesShow)
{
    ASSERT_TRUE(Open());
    Click(Ctl::Settings);
    EXPECT_EQ(dlg->CurrentPage(), Page::Settings);
    EXPECT_EQ(FocusId(), Ctl::Format);
    // What a recording would use: the test-pattern camera's largest format, a bit rate and a
    // limit to suit it, each shown as it is.
    EXPECT_EQ(Shown(Ctl::Format), "1920 x 1080 @ 30");
    EXPECT_EQ(Shown(Ctl::Bitrate), "Camera's own") << "MJPEG cameras recorded as they send by default";
    EXPECT_EQ(Shown(Ctl::Fps), "30");
    EXPECT_EQ(Shown(Ctl::Preview), "Low");
    EXPECT_EQ(Shown(Ctl::ScreenAngle), "0 (cannot turn here)") << "no display backend turns this screen";
    EXPECT_FALSE(Get<QComboBox>(Ctl::ScreenAngle)->isEnabled());
    EXPECT_EQ(Shown(Ctl::VideoAngle), "0, no flip");
    EXPECT_EQ(Get<QLineEdit>(Ctl::StorageSize)->text(), "0");
    EXPECT_EQ(Get<QLabel>(Ctl::StorageUsedText)->text(), "0 MB");
    // With kMegabyte as 1 MB, 1.5 times 1024 MB is 1.5 GB. Cancel and reopen so that the page
    // reads the new free space.
    freeBytes = 3 * kMegabyte / 2 * 1024; // 1.5 GB
    Click(Ctl::Cancel);
    Click(Ctl::Settings);
    EXPECT_EQ(Get<QLabel>(Ctl::FreeSpaceText)->text(), "1.5 GB free, reserve 256.0 MB") << "the built-in reserve";
    EXPECT_EQ(Get<QComboBox>(Ctl::Bitrate)->count(), 7) << "five, the first start's, the camera's own";
    EXPECT_EQ(Get<QComboBox>(Ctl::Fps)->count(), 9);
    EXPECT_EQ(Get<QComboBox>(Ctl::VideoAngle)->count(), 12);

    // A plain OK writes none of what was only shown.
    Click(Ctl::Ok);
    EXPECT_EQ(dlg->CurrentPage(), Page::MainMenu);
    EXPECT_TRUE(boxes.asked.empty());
    const std::string saved = Saved() ? folder.Read("config.xml") : "";
    // None of the shown defaults may appear as attributes after a plain OK.
    for (const char* attribute : {"bitrate=", "passThrough=", "maxFps=", "period=", "format=", "maxTotalSize=", "screen=",
                                   "videoAngle="}) {
        EXPECT_EQ(saved.find(attribute), std::string::npos) << attribute << " in\n" << saved;
    }
    Click(Ctl::Settings);
    Click(Ctl::Cancel);
    EXPECT_EQ(dlg->CurrentPage(), Page::MainMenu);
    // The file does not exist at all, so neither the plain OK nor Cancel wrote it.
    EXPECT_FALSE(Saved()) << "Cancel writes nothing";
}

TEST_F(SettingsTest, StoredValuesAreShownAndOkSavesTheChangedOnes)
{
    // maxTotalSize and maxFileSize are in kB: 200 MB and 150 MB. Twice the per-file limit, 300 MB,
    // is larger than the built-in reserve, so it becomes the reserve.
    StartServices("<Config><Application><Output maxTotalSize=\"204800\" maxFileSize=\"153600\"/><Preview period=\"5\"/>"
                  "<Rotation videoAngle=\"180\" videoFlip=\"1\"/></Application>"
                  "<Encoder><Mpeg bitrate=\"1224\" maxFps=\"7\" passThrough=\"0\"/></Encoder></Config>");
    std::filesystem::create_directories(folder.File("Video"));
    CaptureSpec spec;
    // A single 3 MB frame gives the "3 MB used" line.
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
    // The bar counts kB: 200 MB gives a maximum of 204800, and 3 MB gives a value of 3072.
    EXPECT_EQ(Get<QProgressBar>(Ctl::StorageUsed)->value(), 3 * 1024);

    Choose(Ctl::Bitrate, "Best");
    Choose(Ctl::Fps, "15");
    Choose(Ctl::Format, "640 x 480 @ 30");
    Choose(Ctl::Preview, "High");
    Choose(Ctl::VideoAngle, "90, flip vert");
    Type("300");
    Click(Ctl::Ok);
    EXPECT_EQ(dlg->CurrentPage(), Page::MainMenu);
    EXPECT_TRUE(boxes.asked.empty());
    const std::string saved = folder.Read("config.xml");
    // Best is saved as bitrate 2048, High as period 2, flip vert as videoFlip 2, and 300 MB as 300
    // × 1024 = 307200 kB.
    for (const char* attribute : {"bitrate=\"2048\"", "maxFps=\"15\"", "period=\"2\"", "videoAngle=\"90\"",
                                  "videoFlip=\"2\"", "maxTotalSize=\"307200\"", "passThrough=\"0\""}) {
        EXPECT_NE(saved.find(attribute), std::string::npos) << attribute << " in\n" << saved;
    }
    // The format is kept as its shown text.
    EXPECT_EQ(Setting("USR/Application/Camera.format"), "640 x 480 @ 30");
    EXPECT_EQ(saved.find("screen="), std::string::npos) << "an unchanged list is not written";
    // The camera's own bitrate switches pass-through on and keeps the bitrate for other cameras.
    Click(Ctl::Settings);
    Choose(Ctl::Bitrate, "Camera's own");
    Click(Ctl::Ok);
    EXPECT_EQ(Setting("USR/Encoder/Mpeg.passThrough"), "1");
    EXPECT_EQ(Setting("USR/Encoder/Mpeg.bitrate"), "2048");
}

// Storage sizes against 3 MB recorded and 100 MB free.
TEST_F(SettingsTest, StorageSizeOutsideTheDiskAsksToKeepTheOldValue)
{
    // Every question ends with this offer to keep the stored value.
    const std::string disk = ", use old value?";
    struct Case {
        const char* typed;
        std::string question; // empty: none
        MessageAnswer answer;
        bool closes;
        // The stored budget is in kB; 10240 is the 10 MB set in the config below.
        const char* budget; // kB stored afterwards
    };
    const std::vector<Case> cases = {
        {"50", "", MessageAnswer::Ok, true, "51200"},
        {"0", "", MessageAnswer::Ok, true, "0"}, // no budget
        {"1", "Storage size of 1 MB is smaller than the 3.0 MB already recorded" + disk, MessageAnswer::Ok, true, "10240"},
        {"1", "Storage size of 1 MB is smaller than the 3.0 MB already recorded" + disk, MessageAnswer::Cancel, false,
         "10240"},
        {"abc", "Storage size \"abc\" is not a whole number of MB" + disk, MessageAnswer::Ok, true, "10240"},
        {"-5", "Storage size \"-5\" is not a whole number of MB" + disk, MessageAnswer::Ok, true, "10240"},
        {"12.5", "Storage size \"12.5\" is not a whole number of MB" + disk, MessageAnswer::Ok, true, "10240"},
        {"", "Storage size \"\" is not a whole number of MB" + disk, MessageAnswer::Cancel, false, "10240"},
        {"500", "Storage size of 500 MB is more than the disk can hold (103.0 MB)" + disk, MessageAnswer::Ok, true,
         "10240"},
        {"99999999999", "Storage size of 99999999999 MB is more than the recorder can keep (2097151 MB)" + disk,
         MessageAnswer::Ok, true, "10240"},
        {"102", "", MessageAnswer::Ok, true, "104448"}, // just below free plus recorded
    };
    // Each case builds its own program folder, config, services and dialog, so no saved value
    // carries over from one case to the next. The recording is 3 MB and the free space 100 MB, so
    // the disk can hold 103 MB and 102 MB still passes.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed + std::string(" ") + c.question);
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
        // Medium is chosen each time so that the saved file shows whether the other settings were
        // written with the size. That happens only on a finished OK.
        Choose(Ctl::Bitrate, "Medium");
        Type(c.typed);
        const size_t before = boxes.asked.size();
        if (!c.question.empty()) {
            boxes.Answer(c.answer);
        }
        Click(Ctl::Ok);
        // Valid sizes ask nothing; every other case asks exactly once.
        ASSERT_EQ(boxes.asked.size() - before, c.question.empty() ? 0u : 1u);
        if (!c.question.empty()) {
            EXPECT_EQ(boxes.asked.back().text, c.question);
            EXPECT_EQ(boxes.asked.back().caption, "Warning");
        }
        // Ok in the warning keeps the old 10240 and closes; Cancel stays on the page with the old
        // budget still stored.
        EXPECT_EQ(dlg->CurrentPage(), c.closes ? Page::MainMenu : Page::Settings);
        EXPECT_EQ(Setting("USR/Application/Output.maxTotalSize"), c.budget);
        const std::string saved = program.Read("config.xml");
        // Only a finished OK saves; the other settings go with it.
        EXPECT_EQ(saved.find("bitrate=\"1324\"") != std::string::npos, c.closes) << saved;
        // The dialog goes before the services it was built on.
        dlg.reset();
        services.reset();
    }
}

// A screen that turns: the orientation kept in memory, as a display backend would keep it.
class TurningScreen : public platform::DisplayBackend {
public:
    int QueryOrientation() override { return code; }
    bool ChangeOrientation(int wanted) override
    {
        code = wanted;
        return true;
    }
    // Starts at the normal orientation.
    int code = platform::DisplayOrientationNormal;
};

TEST_F(SettingsTest, ScreenAngleTurnsTheDisplayOnlyWhenItNeedsTurning)
{
    TurningScreen screen;
    // The backend is installed before the dialog opens. The guard's destructor removes it again
    // even when an assertion ends the test early.
    platform::SetDisplayBackend(&screen);
    struct Uninstall {
        ~Uninstall() { platform::SetDisplayBackend(nullptr); }
    } uninstall;
    ASSERT_TRUE(Open());
    Click(Ctl::Settings);
    Choose(Ctl::ScreenAngle, "90");
    Click(Ctl::Ok);
    EXPECT_EQ(Setting("USR/Application/Rotation.screen"), "90");
    // Choosing 90 saves the setting but leaves the display unturned.
    EXPECT_EQ(platform::GetDisplayOrientation(), platform::DisplayOrientationNormal) << "90 asks for 0 degrees";
    EXPECT_EQ(dlg->CurrentPage(), Page::MainMenu);

    Click(Ctl::Settings);
    EXPECT_EQ(Shown(Ctl::ScreenAngle), "90");
    Choose(Ctl::ScreenAngle, "0");
    Click(Ctl::Ok);
    EXPECT_EQ(Setting("USR/Application/Rotation.screen"), "0");
    // Choosing 0 turns the display to 270.
    EXPECT_EQ(platform::GetDisplayOrientation(), platform::DisplayOrientation270);
    EXPECT_EQ(dlg->CurrentPage(), Page::MainMenu);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "the wait cursor is gone";
    dlg.reset();
    services.reset(); // shutdown puts the start orientation back
    // After shutdown, the stored orientation is normal again.
    EXPECT_EQ(platform::GetDisplayOrientation(), platform::DisplayOrientationNormal);
}

} // namespace
