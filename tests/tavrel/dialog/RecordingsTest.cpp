// The recordings list, playback choices, deletion, the folder tree and the export.
#include "DialogFixture.h"

#include "support/TempDir.h"

#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QTreeWidget>

#include <filesystem>

using namespace dialog;
using namespace testing_support;

namespace {

// Adds helpers over the dialog fixture that read the recordings list and the folder tree as plain
// strings, so each test can compare whole lists with one expectation.
class RecordingsTest : public DialogTest {
protected:
    QListWidget* List() { return Get<QListWidget>(Ctl::RecordingsList); }
    QTreeWidget* Tree() { return Get<QTreeWidget>(Ctl::FolderTree); }
    // Collects each row's text in display order, top row first.
    std::vector<std::string> Lines()
    {
        std::vector<std::string> lines;
        for (int i = 0; i < List()->count(); ++i) {
            lines.push_back(List()->item(i)->text().toStdString());
        }
        return lines;
    }
    // Names of the direct children only, read from column 0. A folder that has not been expanded
    // yet reports just its "searching..." placeholder.
    std::vector<std::string> Children(QTreeWidgetItem* item)
    {
        std::vector<std::string> names;
        for (int i = 0; i < item->childCount(); ++i) {
            names.push_back(item->child(i)->text(0).toStdString());
        }
        return names;
    }
    // Returns the first direct child whose text matches exactly, or nullptr when there is none.
    // The match is case-sensitive, so "A" and "a" are different folders.
    QTreeWidgetItem* Child(QTreeWidgetItem* item, const std::string& name)
    {
        for (int i = 0; i < item->childCount(); ++i) {
            if (item->child(i)->text(0).toStdString() == name) {
                return item->child(i);
            }
        }
        return nullptr;
    }
    // Expands the tree from its root down to folder, as a user taps the expand buttons.
    QTreeWidgetItem* ExpandTo(const std::string& path)
    {
        // The path is split on "/" with empty pieces skipped, so "/tmp/x" walks "tmp" then "x"
        // under the root. Each item is expanded before its children are searched, because children
        // appear only after expansion. On a miss the test is marked failed and nullptr comes back,
        // so callers guard the result with ASSERT_TRUE.
        QTreeWidgetItem* item = dlg->TreeRoot();
        item->setExpanded(true);
        for (const std::string& name : Util::SplitString(path, "/", Util::kSkipEmpty)) {
            item = Child(item, name);
            if (!item) {
                ADD_FAILURE() << name << " not in the tree";
                return nullptr;
            }
            item->setExpanded(true);
        }
        return item;
    }
    // Counts the lines of the fixture's log.txt that contain the text. A line with several matches
    // still counts once, because the bool adds as 0 or 1.
    int LogLines(const std::string& text)
    {
        int count = 0;
        for (const std::string& line : ReadLines(folder.File("log.txt"))) {
            count += line.find(text) != std::string::npos;
        }
        return count;
    }
    // Three files: two that join (one second apart) and one five minutes later; and a January
    // recording before a February one.
    void RecordDay()
    {
        // Files are written out of time order, c before a and z last, so any ordering in the list
        // must come from the times and not from the order of writing. The file a ends at 10:05:00
        // and b starts at 10:05:01, so they join. The file c starts five minutes after b ends, so
        // it stays on its own line.
        Record("c.cpt", At(2, 1, 10, 15, 0), At(2, 1, 10, 20, 0));
        Record("a.cpt", At(2, 1, 10, 0, 0), At(2, 1, 10, 5, 0));
        Record("b.cpt", At(2, 1, 10, 5, 1), At(2, 1, 10, 10, 0));
        Record("z.cpt", At(1, 31, 23, 0, 0), At(1, 31, 23, 1, 0));
    }
};

TEST_F(RecordingsTest, ListJoinsNeighboursInTimeOrderAndPlaysTheChosenLine)
{
    RecordDay();
    // The subfolder must exist before Record writes into it. Its line is shown with a leading flag
    // character.
    std::filesystem::create_directories(folder.File("Video/Protected"));
    Record("Protected/p.cpt", At(2, 1, 10, 20, 1), At(2, 1, 10, 21, 0)); // not joined to the one before
    ASSERT_TRUE(Open());
    Click(Ctl::PlaybackVideo);
    EXPECT_EQ(dlg->CurrentPage(), Page::RecordingsList);
    // List mode 1 is the recordings list; the tree uses 2 and the main menu 0, as the later tests
    // check.
    EXPECT_EQ(dlg->ListMode(), 1);
    EXPECT_EQ(FocusId(), Ctl::Ok);
    const std::vector<std::string> expected = {
        "31.01.26 23:00:00 - 31.01.26 23:01:00",
        "01.02.26 10:00:00 - 01.02.26 10:10:00",
        "01.02.26 10:15:00 - 01.02.26 10:20:00",
        "\u2691 01.02.26 10:20:01 - 01.02.26 10:21:00",
    };
    // Four lines from five files: a and b form one line spanning 10:00:00 to 10:10:00, and z,
    // recorded last, sorts first as the oldest.
    EXPECT_EQ(Lines(), expected);
    EXPECT_EQ(List()->currentRow(), 3) << "the list opens on the newest recording";

    // Row 1 is the joined a+b line. Playing it gives one run whose paths are joined by a tab, in
    // time order.
    List()->setCurrentRow(1);
    Click(Ctl::Ok);
    ASSERT_EQ(movie.runs.size(), 1u);
    EXPECT_EQ(movie.runs[0], folder.File("Video/a.cpt") + "\t" + folder.File("Video/b.cpt"));
    // Nothing marked: back to the same list to choose again.
    EXPECT_EQ(dlg->CurrentPage(), Page::RecordingsList);
    EXPECT_EQ(dlg->ListMode(), 1);
    EXPECT_EQ(Lines(), expected);

    // Cancel on the list returns to the main menu.
    Click(Ctl::Cancel);
    EXPECT_EQ(dlg->CurrentPage(), Page::MainMenu);
}

TEST_F(RecordingsTest, NoCaptureFilesSaysSoAndStaysOnTheMainMenu)
{
    ASSERT_TRUE(Open());
    // The scripted answer has to be queued before the click whose handler asks the question.
    boxes.Answer(MessageAnswer::Ok);
    Click(Ctl::PlaybackVideo);
    ASSERT_EQ(boxes.asked.size(), 1u);
    EXPECT_EQ(boxes.asked[0].text, "No captured video files found");
    EXPECT_EQ(boxes.asked[0].caption, "No files");
    EXPECT_EQ(boxes.asked[0].buttons, MessageButtons::Ok);
    EXPECT_EQ(dlg->ListMode(), 0);
    EXPECT_EQ(dlg->CurrentPage(), Page::MainMenu);
}

TEST_F(RecordingsTest, OkWithoutASelectedLineAsksForOne)
{
    RecordDay();
    ASSERT_TRUE(Open());
    Click(Ctl::PlaybackVideo);
    List()->clearSelection();
    // Ok in the notice leaves the list open for another choice.
    boxes.Answer(MessageAnswer::Ok);
    Click(Ctl::Ok);
    EXPECT_EQ(dlg->CurrentPage(), Page::RecordingsList);
    // Cancel in the same notice leaves the list for the main menu instead, without playing
    // anything.
    boxes.Answer(MessageAnswer::Cancel);
    Click(Ctl::Ok);
    EXPECT_EQ(dlg->CurrentPage(), Page::MainMenu);
    EXPECT_EQ(boxes.Texts(), (std::vector<std::string>{"Select record first", "Select record first"}));
    EXPECT_TRUE(movie.runs.empty());
}

TEST_F(RecordingsTest, MarkedSpanLeadsToTheTreeAndCancelBackToTheMainMenu)
{
    RecordDay();
    ASSERT_TRUE(Open());
    // A marked span from 1.5 to 4 makes OK after playback open the folder tree for export, where
    // an empty mark returns to the list.
    movie.selectionStart = 1.5;
    movie.selectionEnd = 4;
    Click(Ctl::PlaybackVideo);
    Click(Ctl::Ok);
    EXPECT_EQ(dlg->CurrentPage(), Page::FolderTree);
    EXPECT_EQ(dlg->ListMode(), 2);
    EXPECT_EQ(FocusId(), Ctl::FolderTree);
    Click(Ctl::Cancel);
    EXPECT_EQ(dlg->CurrentPage(), Page::MainMenu);
    EXPECT_EQ(dlg->ListMode(), 0);
}

TEST_F(RecordingsTest, DeletingAJoinedEntryDeletesEveryFileAndKeepsThePosition)
{
    RecordDay();
    ASSERT_TRUE(Open());
    Click(Ctl::PlaybackVideo);
    List()->setCurrentRow(1);

    // Cancel in the confirmation keeps all three lines and every file.
    boxes.Answer(MessageAnswer::Cancel);
    Click(Ctl::Delete);
    EXPECT_EQ(List()->count(), 3) << "Cancel deletes nothing";

    boxes.Answer(MessageAnswer::Ok);
    Click(Ctl::Delete);
    EXPECT_EQ(boxes.asked.back().text, "Delete the recording 01.02.26 10:00:00 - 01.02.26 10:10:00?");
    EXPECT_LT(boxes.asked.back().clearTop, boxes.asked.back().clearBottom) << "the line it asks about stays in view";
    EXPECT_EQ(boxes.asked.back().caption, "Confirm");
    EXPECT_FALSE(std::filesystem::exists(folder.File("Video/a.cpt")));
    EXPECT_FALSE(std::filesystem::exists(folder.File("Video/b.cpt")));
    EXPECT_TRUE(std::filesystem::exists(folder.File("Video/c.cpt")));
    // Exactly one log line per deleted file and two in total: c is never touched.
    EXPECT_EQ(LogLines("Deleting file: '" + folder.File("Video/a.cpt") + "'"), 1);
    EXPECT_EQ(LogLines("Deleting file: '" + folder.File("Video/b.cpt") + "'"), 1);
    EXPECT_EQ(LogLines("Deleting file"), 2);
    EXPECT_EQ(Lines(), (std::vector<std::string>{"31.01.26 23:00:00 - 31.01.26 23:01:00",
                                                 "01.02.26 10:15:00 - 01.02.26 10:20:00"}));
    // The remaining lines shifted up, so row 1 now holds the 10:15:00 line.
    EXPECT_EQ(List()->currentRow(), 1) << "the line that took the deleted one's place";

    // Deleting the last line selects the new last line; deleting the only one leaves the list.
    boxes.Answer(MessageAnswer::Ok);
    Click(Ctl::Delete);
    // Row 1 was the last line, so after its deletion row 0 is current and the list stays open.
    EXPECT_EQ(List()->currentRow(), 0);
    EXPECT_EQ(dlg->CurrentPage(), Page::RecordingsList);
    boxes.Answer(MessageAnswer::Ok);
    // Deleting the only line empties the entries and returns to the main menu.
    Click(Ctl::Delete);
    EXPECT_EQ(dlg->CurrentPage(), Page::MainMenu);
    EXPECT_TRUE(dlg->Entries().empty());
}

TEST_F(RecordingsTest, DeleteWithoutASelectedLineSaysSo)
{
    RecordDay();
    ASSERT_TRUE(Open());
    Click(Ctl::PlaybackVideo);
    List()->clearSelection();
    boxes.Answer(MessageAnswer::Ok);
    // With no row selected, only this notice appears and no confirmation is asked, so all three
    // lines remain.
    Click(Ctl::Delete);
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"Select record to delete"});
    EXPECT_EQ(List()->count(), 3);
}

TEST_F(RecordingsTest, TreeListsFoldersOnlySortedAndExpandsLazily)
{
    TempDir place;
    // The mix covers folders that differ only by case, one with no subfolders, a hidden folder
    // that must not be listed, and a plain file that must not be listed.
    for (const char* name : {"b", "A", "a", "a/inner", "empty", ".hidden"}) {
        std::filesystem::create_directories(place.File(name));
    }
    place.Write("file.txt", "not a folder");
    ASSERT_TRUE(Open());
    QTreeWidgetItem* root = dlg->TreeRoot();
    ASSERT_TRUE(root);
    // The root is shown and reported as a single backslash.
    EXPECT_EQ(root->text(0), "\\");
    EXPECT_EQ(dlg->GetTreeViewItemPath(root), "\\");
    EXPECT_EQ(Children(root), std::vector<std::string>{"searching..."});
    // A null item has an empty path.
    EXPECT_EQ(dlg->GetTreeViewItemPath(nullptr), "");

    QTreeWidgetItem* item = ExpandTo(place.Path());
    ASSERT_TRUE(item);
    std::string windowsStyle = place.Path();
    // Item paths use backslashes, so "/tmp/x" is expected as "\tmp\x".
    std::replace(windowsStyle.begin(), windowsStyle.end(), '/', '\\');
    EXPECT_EQ(dlg->GetTreeViewItemPath(item), windowsStyle);
    // Uppercase sorts before lowercase. ".hidden" and file.txt are left out.
    EXPECT_EQ(Children(item), (std::vector<std::string>{"A", "a", "b", "empty"}));
    for (int i = 0; i < item->childCount(); ++i) {
        EXPECT_EQ(Children(item->child(i)), std::vector<std::string>{"searching..."}) << "every folder can open";
    }
    QTreeWidgetItem* empty = Child(item, "empty");
    empty->setExpanded(true);
    EXPECT_EQ(empty->childCount(), 0) << "no subfolders: no children, no placeholder";
    QTreeWidgetItem* a = Child(item, "a");
    a->setExpanded(true);
    EXPECT_EQ(Children(a), std::vector<std::string>{"inner"});
    a->setExpanded(true); // again: nothing changes
    EXPECT_EQ(Children(a), std::vector<std::string>{"inner"});
    item->setExpanded(false);
    EXPECT_EQ(Children(item), std::vector<std::string>{"searching..."}) << "collapsing forgets the children";

    // A tap on the name opens the folder and a second one closes it.
    dlg->ShowPage(Page::FolderTree);
    QTreeWidget* tree = dlg->findChild<QTreeWidget*>();
    ASSERT_TRUE(tree);
    item->setExpanded(true);
    a = Child(item, "a");
    // The item is scrolled into view first so that its rectangle lies inside the viewport and the
    // clicks land on its name.
    tree->scrollToItem(a);
    const QRect name = tree->visualItemRect(a);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, name.center());
    EXPECT_TRUE(a->isExpanded());
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, name.center());
    EXPECT_FALSE(a->isExpanded());
}

// The tree starts where a driver exports to: the removable drives, then home, then the root.
TEST(TreeStart, DrivesThenHomeThenTheRoot)
{
    TempDir root;
    for (const char* name : {"media/usb0", "media/.hidden", "media/ann/STICK", "run/media/ann/CARD", "home/ann"}) {
        std::filesystem::create_directories(root.File(name));
    }
    // The root prefix ends with "/", and each drive path below is this prefix followed by a
    // backslash-separated tail.
    const std::string r = root.Path() + "/";
    // Arguments are the root prefix, the user name and the home path. The home path comes back
    // unchanged with its forward slashes, while drives found under media/<user> and
    // run/media/<user> get backslashes.
    const auto starts = TreeStartFolders(r, "ann", r + "home/ann/");
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"usb0", r + "media\\usb0\\"},
        {"STICK", r + "media\\ann\\STICK\\"},
        {"CARD", r + "run\\media\\ann\\CARD\\"},
        {"Home", r + "home/ann/"},
        {"\\", r},
    };
    EXPECT_EQ(starts, expected);
    // Without a user name the folders directly under media are taken as drives, here usb0 and ann,
    // plus the root, and no Home entry appears.
    EXPECT_EQ(TreeStartFolders(r, "", "").size(), 3u) << "without a user: /media's drives and the root";
}

TEST_F(RecordingsTest, ExportWritesTheMarkedSpanIntoTheChosenFolder)
{
    std::filesystem::create_directories(folder.File("Video"));
    CaptureSpec spec;
    spec.width = 64;
    spec.height = 48;
    spec.startTime = At(2, 1, 10, 0, 0);
    // Twenty frames over two seconds, ten per second.
    spec.endTime = spec.startTime + 2 * kSecond;
    std::vector<std::vector<uint8_t>> frames;
    for (int i = 0; i < 20; ++i) {
        frames.push_back(JpegFrame(64, 48, i * 10));
    }
    ASSERT_TRUE(WriteCaptureFile(folder.File("Video/clip.cpt"), spec, frames));
    TempDir out;
    ASSERT_TRUE(Open());
    // A mark from 0.2 s to 0.6 s, so 0.4 s is exported.
    movie.selectionStart = 0.2;
    movie.selectionEnd = 0.6;
    Click(Ctl::PlaybackVideo);
    Click(Ctl::Ok);
    ASSERT_EQ(dlg->CurrentPage(), Page::FolderTree);

    // No folder chosen yet: OK asks, and OK in the question stays on the tree.
    Tree()->setCurrentItem(nullptr);
    boxes.Answer(MessageAnswer::Ok);
    Click(Ctl::Ok);
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"Select output folder first"});
    EXPECT_EQ(dlg->CurrentPage(), Page::FolderTree);

    // A folder that went away meanwhile (a stick pulled out): the failure is said, nothing kept.
    std::filesystem::create_directories(out.File("gone"));
    // The folder must exist while the tree is expanded so that it can be found and chosen. It is
    // removed afterwards, just before OK.
    QTreeWidgetItem* gone = ExpandTo(out.File("gone"));
    ASSERT_TRUE(gone);
    Tree()->setCurrentItem(gone);
    std::filesystem::remove(out.File("gone"));
    Click(Ctl::Ok);
    EXPECT_EQ(dlg->CurrentPage(), Page::Message);
    const std::string failed = Get<QLabel>(Ctl::MessageText)->text().toStdString();
    // rfind at position 0 tests only for a prefix, since the message goes on after the path.
    EXPECT_EQ(failed.rfind("Export failed: cannot create '" + out.File("gone"), 0), 0u) << failed;
    // Neither the removed folder nor a partial file is left in the output folder.
    EXPECT_EQ(out.List(), std::vector<std::string>{});
    Click(Ctl::Ok); // back to the main menu, and on to the tree again
    ASSERT_EQ(dlg->CurrentPage(), Page::MainMenu);
    Click(Ctl::PlaybackVideo);
    Click(Ctl::Ok);
    ASSERT_EQ(dlg->CurrentPage(), Page::FolderTree);

    QTreeWidgetItem* target = ExpandTo(out.Path());
    ASSERT_TRUE(target);
    Tree()->setCurrentItem(target);
    Click(Ctl::Ok);
    // After a successful export the list mode is back to 0 and the progress bar is full.
    EXPECT_EQ(dlg->ListMode(), 0);
    EXPECT_EQ(Get<QProgressBar>(Ctl::ExportProgress)->value(), 100);
    const std::vector<std::string> written = out.List();
    ASSERT_EQ(written.size(), 1u);
    // The one file written has an .avi name and starts with a RIFF header.
    EXPECT_EQ(written[0].substr(written[0].size() - 4), ".avi");
    EXPECT_EQ(out.Read(written[0]).substr(0, 4), "RIFF");
    // The outcome on the message page: the span's time, the file, its size.
    EXPECT_EQ(dlg->CurrentPage(), Page::Message);
    const std::string said = Get<QLabel>(Ctl::MessageText)->text().toStdString();
    // 0.4 s is 0.6 minus 0.2. The twenty small frames round down to 0 MB.
    EXPECT_EQ(said, "Exported 0.4 s to " + out.File(written[0]) + " (0 MB)");
}

} // namespace
