// A main dialog over a temporary program folder: start-up's services, a screen of the size the
// test chooses, a disk of the free space it chooses, scripted message boxes and a movie link
// that records what it was asked to run.
#pragma once

#include "MessageBoxScript.h"
#include "foundation/Config.h"
#include "platform/Clock.h"
#include "support/CaptureFixture.h"
#include "support/TempDir.h"
#include "tavrel/Tavrel.h"
#include "tavrel/dialog/Controls.h"
#include "tavrel/dialog/FullScreen.h"
#include "tavrel/dialog/MovieLink.h"
#include "tavrel/dialog/Storage.h"
#include "tavrel/dialog/TavrelDlg.h"

#include <QApplication>
#include <QRect>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace testing_support {

// Runs no movie: remembers the sources and hands back the span the test chose.
class ScriptedMovie : public MovieLink {
public:
    void Prepare(QWidget*) override { ++prepared; }
    bool Run(const std::string& source, double& start, double& end, std::string&) override
    {
        runs.push_back(source);
        start = selectionStart;
        end = selectionEnd;
        return true;
    }
    void Restore() override { ++restores; }

    std::vector<std::string> runs;
    double selectionStart = 0;
    double selectionEnd = 0;
    int prepared = 0;
    int restores = 0;
};

constexpr uint64_t kSecond = 10000000;          // file-time units
constexpr uint64_t kMegabyte = 1048576;

// 2026-01-31 10:00:00 UTC as a file time, plus seconds.
inline uint64_t At(int month, int day, int hour, int minute, int second)
{
    platform::SystemTime time;
    time.year = 2026;
    time.month = static_cast<uint16_t>(month);
    time.day = static_cast<uint16_t>(day);
    time.hour = static_cast<uint16_t>(hour);
    time.minute = static_cast<uint16_t>(minute);
    time.second = static_cast<uint16_t>(second);
    platform::FileTime utc = 0;
    platform::LocalSystemTimeToFileTime(time, utc);
    return utc;
}

class DialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetScreen(320, 240);
        Storage::SetFreeSpaceSource([this](const std::string&) { return freeBytes; });
    }
    void TearDown() override
    {
        dlg.reset();
        services.reset();
        Storage::SetFreeSpaceSource(nullptr);
        SetScreenAreaSource(nullptr);
        SetScreenDensitySource(nullptr);
        EXPECT_TRUE(QApplication::topLevelWidgets().isEmpty() ||
                    std::none_of(QApplication::topLevelWidgets().begin(), QApplication::topLevelWidgets().end(),
                                 [](QWidget* w) { return w->isVisible(); }))
            << "a window was left open";
    }

    void SetScreen(int width, int height)
    {
        screen = QRect(0, 0, width, height);
        SetScreenAreaSource([this] { return screen; });
    }

    // Start-up's services over the folder, with config.xml text when given.
    void StartServices(const std::string& configXml = {})
    {
        if (!configXml.empty()) {
            folder.Write("config.xml", configXml);
        }
        services = std::make_unique<StartupScope>(folder.Path());
    }

    // The dialog initialised and, unless told otherwise, on the main menu (the half-second
    // timer fired).
    bool Open(bool toMainMenu = true)
    {
        if (!services) {
            StartServices();
        }
        dlg = std::make_unique<CTavrelDlg>(folder.Path(), movie);
        if (!dlg->OnInitDialog()) {
            return false;
        }
        // Focus changes and their events as on a screen where the recorder has the keyboard.
        dlg->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(dlg.get(), 2000));
        if (toMainMenu) {
            dlg->OnTimer();
        }
        return true;
    }

    template <class T = QWidget>
    T* Get(int id) const
    {
        return static_cast<T*>(dlg->Control(id));
    }
    int FocusId() const
    {
        QWidget* focused = dlg->focusWidget();
        return focused ? focused->objectName().toInt() : 0;
    }
    void Click(int id) { QTest::mouseClick(Get(id), Qt::LeftButton); }
    // A key pressed and released on whatever has the focus, as a keyboard delivers it.
    void Key(Qt::Key key)
    {
        QWidget* target = dlg->focusWidget() ? dlg->focusWidget() : dlg.get();
        QTest::keyClick(target, key);
    }
    // A capture file in the Video folder covering start..end.
    void Record(const std::string& name, uint64_t start, uint64_t end, uint32_t frames = 1)
    {
        std::filesystem::create_directories(folder.File("Video"));
        CaptureSpec spec;
        spec.startTime = start;
        spec.endTime = end;
        ASSERT_TRUE(WriteCaptureFile(folder.File("Video/" + name), spec, PatternFrames(frames, 8)));
    }
    std::string Setting(const std::string& key) { return Config::Value(key, "(none)"); }

    TempDir folder;
    QRect screen;
    uint64_t freeBytes = 8000 * kMegabyte;
    MessageBoxScript boxes;
    ScriptedMovie movie;
    std::unique_ptr<StartupScope> services;
    std::unique_ptr<CTavrelDlg> dlg;
};

} // namespace testing_support
