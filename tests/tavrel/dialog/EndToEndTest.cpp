// One drive through the real recorder with key and mouse events only: record three seconds from
// the test-pattern camera and stop with the recording button, play the recording, mark a span on
// the toolbar and finish with button 5, choose a folder in the tree, export, and check the AVI
// with ffprobe and the order of the log's lines.
#include "DialogFixture.h"

#include "movie/Movie.h"
#include "movie/MovieState.h"
#include "platform/qt/QtWindowSystem.h"
#include "tavrel/dialog/MovieRoutines.h"

#include <QTimer>
#include <QLabel>
#include <QTreeWidget>

#include <cstdio>
#include <cstdlib>

using namespace dialog;
using namespace testing_support;

namespace {

// The centre of a button of the video window, tapped.
void Tap(platform::qt::QtWindowSystem& windows, const platform::RECT& rect)
{
    QWidget* video = windows.Widget(VideoWindow());
    ASSERT_TRUE(video);
    QTest::mouseClick(video, Qt::LeftButton, {}, QPoint((rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2));
}

std::string Output(const std::string& command)
{
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[512];
        while (fgets(buffer, sizeof buffer, pipe)) {
            output += buffer;
        }
        pclose(pipe);
    }
    return output;
}

TEST(EndToEnd, RecordPlayMarkAndExport)
{
    setenv("TAVREL_CAMERA", "test", 1);
    platform::qt::QtWindowSystem windows;
    platform::SetWindowSystem(&windows);
    SetScreenAreaSource([] { return QRect(0, 0, 320, 240); });
    TempDir folder;
    TempDir out;
    // The movie records into the program folder, which TAVREL_HOME moves.
    setenv("TAVREL_HOME", folder.Path().c_str(), 1);
    std::filesystem::create_directories(out.File("usb"));
    {
        StartupScope services(folder.Path());
        MessageBoxScript boxes;
        MovieRoutines movie(windows);
        CTavrelDlg dlg(folder.Path(), movie);
        ASSERT_TRUE(dlg.OnInitDialog());
        dlg.activateWindow();
        ASSERT_TRUE(QTest::qWaitFor([&] { return dlg.CurrentPage() == Page::MainMenu; }, 3000));
        const auto key = [&](Qt::Key k) { QTest::keyClick(dlg.focusWidget() ? dlg.focusWidget() : &dlg, k); };
        QWidget* video = windows.Widget(VideoWindow());
        ASSERT_TRUE(video);

        // Record: Enter on "Record Video"; the recording button stops it after three seconds.
        QTimer::singleShot(3000, [&] {
            Tap(windows, RecordingButtonRect(0, video->width(), video->height(), Movie().recordingButtonWidth,
                                             Movie().recordingButtonHeight));
        });
        key(Qt::Key_Return);
        EXPECT_EQ(dlg.CurrentPage(), Page::MainMenu);

        // Play: down to "Playback Video", Enter, Enter on the list's first line; mark a second
        // on the toolbar, then finish with button 5.
        const auto toolbar = [&](int index) {
            return ToolbarButtonRect(index, video->width(), video->height(), Movie().toolbarButtonSize);
        };
        // Each tap times the next, so a slow start of the playback cannot bunch them together.
        QTimer::singleShot(500, [&] {
            Tap(windows, toolbar(3));
            QTimer::singleShot(1000, [&] {
                Tap(windows, toolbar(4));
                QTimer::singleShot(300, [&] { Tap(windows, toolbar(5)); });
            });
        });
        key(Qt::Key_Down);
        key(Qt::Key_Return);
        ASSERT_EQ(dlg.CurrentPage(), Page::RecordingsList);
        ASSERT_EQ(dlg.Entries().size(), 1u);
        key(Qt::Key_Return);
        ASSERT_EQ(dlg.CurrentPage(), Page::FolderTree) << "a marked span leads to the folder tree";

        // The folder: open the root and walk down by typing the names, then OK (F1).
        auto* tree = static_cast<QTreeWidget*>(dlg.Control(Ctl::FolderTree));
        tree->setCurrentItem(dlg.TreeRoot());
        for (const std::string& name : Util::SplitString(out.File("usb"), "/", Util::kSkipEmpty)) {
            key(Qt::Key_Right); // opens the folder
            key(Qt::Key_Down);  // its first subfolder
            QTest::keyClicks(tree, QString::fromStdString(name));
            QTest::qWait(450); // a new search, not a longer name
            ASSERT_EQ(tree->currentItem()->text(0).toStdString(), name);
        }
        key(Qt::Key_F1);
        // The export runs on a worker; its outcome comes on the message page, F1 leaves it.
        EXPECT_TRUE(QTest::qWaitFor([&] { return dlg.CurrentPage() == Page::Message; }, 30000));
        const QString said = static_cast<QLabel*>(dlg.Control(Ctl::MessageText))->text();
        EXPECT_TRUE(said.startsWith("Exported ")) << said.toStdString();
        key(Qt::Key_F1);
        EXPECT_EQ(dlg.CurrentPage(), Page::MainMenu);
        EXPECT_TRUE(boxes.asked.empty());
    }
    SetScreenAreaSource(nullptr);
    platform::SetWindowSystem(nullptr);
    unsetenv("TAVREL_CAMERA");
    unsetenv("TAVREL_HOME");

    std::vector<std::string> written;
    for (const auto& entry : std::filesystem::directory_iterator(out.File("usb"))) {
        written.push_back(entry.path().string());
    }
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0].substr(written[0].size() - 4), ".avi");
    const std::string probe = Output("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                                  "stream=width,height,nb_read_frames -of default=nw=1 '" + written[0] + "'");
    EXPECT_NE(probe.find("width="), std::string::npos) << probe;
    const size_t frames = probe.find("nb_read_frames=");
    ASSERT_NE(frames, std::string::npos) << probe;
    EXPECT_GT(std::atoi(probe.c_str() + frames + 15), 0) << probe;
    std::printf("[ exported ] %s", probe.c_str());

    // The log tells the drive in order: a recording, a playback, the export.
    const std::vector<std::string> order = {
        "+++ Running message loop", "+++ Playback closed",  "+++ Creating video reader", "+++ Running message loop",
        "+++ Playback closed",      "+++ Converting 1 files", "+++ Opening output file",  "    Conversion complete",
    };
    size_t next = 0;
    for (const std::string& line : ReadLines(folder.File("log.txt"))) {
        if (next < order.size() && line.find(order[next]) != std::string::npos) {
            ++next;
        }
    }
    EXPECT_EQ(next, order.size()) << "the log stops matching at: " << (next < order.size() ? order[next] : "");
}

} // namespace
