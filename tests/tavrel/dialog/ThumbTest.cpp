// Sized for a thumb and a driver's eye at 320x240, 800x480 and 1920x1080: the main menu, the
// settings rows and the footer's buttons, the open drop-down's lines, every settings row reachable
// in its box, the folder tree's marks, the frame around the focused control, the delete question
// inside the screen, centred and clear of the line it names, and the box's buttons on a screen
// denser than most.
#include "DialogFixture.h"

#include "tavrel/dialog/DialogUnits.h"
#include "tavrel/dialog/FocusMark.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QTreeWidget>

using namespace dialog;
using namespace testing_support;

namespace {

// 7 mm at 140 dots per inch: the least a thumb needs on the smallest car panels.
constexpr int kThumb = 39;
const QSize kScreens[] = {QSize(320, 240), QSize(800, 480), QSize(1920, 1080)};

class ThumbTest : public DialogTest {
protected:
    QScrollArea* Rows() const { return Get<QScrollArea>(Ctl::SettingsRows); }
    // The control's rectangle in the rows box's viewport.
    QRect InView(int id) const
    {
        QWidget* widget = Get(id);
        return QRect(widget->mapTo(Rows()->viewport(), QPoint(0, 0)), widget->size());
    }
    static std::string Name(const QSize& size) { return std::to_string(size.width()) + "x" + std::to_string(size.height()); }
};

// The main menu at every size: five buttons in their order, none over another, all on the
// screen; thumb-high where the screen has the room, and at 320x240 (where five thumbs and the
// title do not fit) a third higher than the resource's 24 px at least.
TEST_F(ThumbTest, TheMainMenusButtonsAreAsHighAsTheScreenAllows)
{
    for (const QSize& size : kScreens) {
        SCOPED_TRACE(Name(size));
        SetScreen(size.width(), size.height());
        ASSERT_TRUE(Open());
        ASSERT_EQ(dlg->CurrentPage(), Page::MainMenu);
        const int least = size.height() > 240 ? kThumb : 32;
        QRect above;
        for (int id : {Ctl::RecordVideo, Ctl::PlaybackVideo, Ctl::Settings, Ctl::About, Ctl::Exit}) {
            const QRect button = Get(id)->geometry();
            EXPECT_TRUE(Get(id)->isVisible()) << id;
            EXPECT_GE(button.height(), least) << id;
            EXPECT_TRUE(dlg->rect().contains(button)) << id;
            if (above.isValid()) {
                EXPECT_GT(button.top(), above.bottom()) << id << " below the one before";
            }
            above = button;
        }
        dlg.reset();
    }
}

TEST_F(ThumbTest, EverySettingsControlIsThumbSizedAndComesIntoView)
{
    for (const QSize& size : kScreens) {
        SCOPED_TRACE(Name(size));
        SetScreen(size.width(), size.height());
        ASSERT_TRUE(Open());
        Click(Ctl::Settings);
        QApplication::processEvents();
        ASSERT_EQ(dlg->CurrentPage(), Page::Settings);
        const QRect ok = Get(Ctl::Ok)->geometry();
        for (int id : {Ctl::Ok, Ctl::Cancel}) {
            EXPECT_GE(Get(id)->height(), kThumb) << id;
            EXPECT_TRUE(dlg->rect().contains(Get(id)->geometry())) << id;
        }
        EXPECT_LT(Rows()->geometry().bottom(), ok.top()) << "the rows end above OK";
        EXPECT_TRUE(dlg->rect().contains(Rows()->geometry()));

        const QRect view = Rows()->viewport()->rect();
        QRect previousRow;
        for (const ControlSpec& spec : Controls()) {
            if (CellOf(spec.id).row < 0) {
                continue;
            }
            QWidget* widget = Get(spec.id);
            EXPECT_TRUE(widget->isVisible()) << spec.id;
            if (spec.kind == ControlKind::DropDownList || spec.kind == ControlKind::Edit) {
                EXPECT_GE(widget->height(), kThumb) << spec.id;
                // Reached by the keys (the focus) and by a tap after scrolling: it comes whole
                // into view. (The screen angle is greyed where the screen cannot turn.)
                if (!widget->isEnabled()) {
                    continue;
                }
                widget->setFocus();
                QApplication::processEvents();
                const QRect seen = InView(spec.id);
                EXPECT_TRUE(view.contains(seen)) << spec.id << " at " << seen.x() << "," << seen.y() << " " << seen.width()
                                                 << "x" << seen.height() << " in " << view.width() << "x" << view.height();
            }
        }
        // Scrolled to the end, the last row (the phone page's address) is in view; at the start, the first.
        Rows()->verticalScrollBar()->setValue(Rows()->verticalScrollBar()->maximum());
        QApplication::processEvents();
        EXPECT_TRUE(view.contains(InView(Ctl::WebAddress))) << InView(Ctl::WebAddress).y();
        EXPECT_TRUE(view.contains(InView(Ctl::WebLabel))) << InView(Ctl::WebLabel).x() << "," << InView(Ctl::WebLabel).y()
                                                          << " " << InView(Ctl::WebLabel).width() << "x"
                                                          << InView(Ctl::WebLabel).height();
        Rows()->verticalScrollBar()->setValue(0);
        QApplication::processEvents();
        EXPECT_TRUE(view.contains(InView(Ctl::Format)));
        // Rows follow each other without overlapping.
        for (int id : {Ctl::Format, Ctl::Fps, Ctl::Bitrate, Ctl::Preview, Ctl::ScreenAngle, Ctl::VideoAngle,
                       Ctl::StorageSize, Ctl::StorageUsed, Ctl::FreeSpaceText, Ctl::WebAddress}) {
            const QRect row = Get(id)->geometry();
            if (previousRow.isValid()) {
                EXPECT_GT(row.top(), previousRow.bottom()) << id;
            }
            previousRow = row;
        }
        if (Rows()->verticalScrollBar()->isVisible()) {
            EXPECT_GE(Rows()->verticalScrollBar()->width(), kThumb) << "a scroll bar a thumb drags";
        }
        if (size.height() <= 240) {
            EXPECT_TRUE(Rows()->verticalScrollBar()->isVisible()) << "the driver sees there is more";
        }
        // The open list's lines are a thumb high too.
        auto* format = Get<QComboBox>(Ctl::Format);
        format->addItem("640 x 480 @ 30");
        format->showPopup();
        QApplication::processEvents();
        EXPECT_GE(format->view()->visualRect(format->model()->index(0, 0)).height(), kThumb);
        format->hidePopup();
        Click(Ctl::Cancel);
        dlg.reset();
    }
}

// The folder tree marks each folder with more inside, closed and open, in a size a driver sees:
// a third of the mark's column at least (the style's own mark was a few pixels at every size).
TEST_F(ThumbTest, TheFolderTreesMarksAreLargeEnoughToSee)
{
    // Every folder holds two, whatever this machine's folders are.
    SetFolderListSource([](const std::string&) { return QStringList{"a", "b"}; });
    struct Restore {
        ~Restore() { SetFolderListSource(nullptr); }
    } restore;
    for (const QSize& size : kScreens) {
        SCOPED_TRACE(Name(size));
        SetScreen(size.width(), size.height());
        ASSERT_TRUE(Open());
        dlg->ShowPage(Page::FolderTree);
        auto* tree = Get<QTreeWidget>(Ctl::FolderTree);
        QTreeWidgetItem* root = dlg->TreeRoot();
        root->setExpanded(true);
        QApplication::processEvents();
        ASSERT_GT(root->childCount(), 0);
        QTreeWidgetItem* folder = root->child(0);
        tree->scrollToItem(folder);
        for (const bool open : {false, true}) {
            folder->setExpanded(open);
            QApplication::processEvents();
            const QRect row = tree->visualItemRect(folder);
            const QRect column(row.left() - tree->indentation(), row.top(), tree->indentation(), row.height());
            const QImage picture = tree->viewport()->grab().toImage();
            QRect mark;
            for (int y = column.top(); y <= column.bottom(); ++y) {
                for (int x = std::max(0, column.left()); x <= column.right(); ++x) {
                    if (qGray(picture.pixel(x, y)) < 96) {
                        mark |= QRect(x, y, 1, 1);
                    }
                }
            }
            const int least = std::min(column.width(), column.height()) / 3;
            EXPECT_GE(std::min(mark.width(), mark.height()), least * 3 / 5) << (open ? "open" : "closed");
            EXPECT_GE(std::max(mark.width(), mark.height()), least) << (open ? "open" : "closed");
        }
        dlg.reset();
    }
}

TEST_F(ThumbTest, TheFocusedControlIsFramedInTheHighlightColour)
{
    ASSERT_TRUE(Open());
    const FocusMark* frame = dlg->FocusFrame();
    ASSERT_TRUE(frame);
    const QRgb highlight = frame->palette().color(QPalette::Highlight).rgb();
    // The colour just outside the left edge of a control, half-way down.
    const auto leftOf = [&](int id) {
        QWidget* widget = Get(id);
        const QPoint at = widget->mapTo(dlg.get(), QPoint(-1, widget->height() / 2));
        return dlg->grab().toImage().pixel(at);
    };
    EXPECT_EQ(frame->Target(), Get(Ctl::RecordVideo));
    EXPECT_TRUE(frame->isVisible());
    EXPECT_EQ(leftOf(Ctl::RecordVideo), highlight);
    EXPECT_NE(leftOf(Ctl::PlaybackVideo), highlight);

    Key(Qt::Key_Down);
    EXPECT_EQ(FocusId(), Ctl::PlaybackVideo);
    EXPECT_EQ(leftOf(Ctl::PlaybackVideo), highlight);
    EXPECT_NE(leftOf(Ctl::RecordVideo), highlight) << "the frame left the button";

    // A control deep in the settings rows: the frame goes with it, in view.
    Click(Ctl::Settings);
    Get(Ctl::VideoAngle)->setFocus();
    QApplication::processEvents();
    EXPECT_EQ(frame->Target(), Get(Ctl::VideoAngle));
    EXPECT_EQ(frame->parentWidget(), Get(Ctl::VideoAngle)->parentWidget());
    EXPECT_EQ(frame->geometry(), Get(Ctl::VideoAngle)->geometry().adjusted(-frame->Thickness(), -frame->Thickness(),
                                                                         frame->Thickness(), frame->Thickness()));
    EXPECT_EQ(leftOf(Ctl::VideoAngle), highlight);

    // No visible control holds the focus while a movie runs: no frame.
    dlg->ShowPage(Page::FrameOnly);
    QApplication::processEvents();
    EXPECT_FALSE(frame->isVisible());
    dlg->ShowPage(Page::MainMenu);
    EXPECT_TRUE(frame->isVisible());
}

TEST_F(ThumbTest, DeleteQuestionFitsTheScreenCentredAndClearOfItsLine)
{
    for (int i = 0; i < 6; ++i) {
        Record("r" + std::to_string(i) + ".cpt", At(2, 1, 10, i * 10, 0), At(2, 1, 10, i * 10 + 5, 0));
    }
    for (const QSize& size : kScreens) {
        SCOPED_TRACE(Name(size));
        SetScreen(size.width(), size.height());
        ASSERT_TRUE(Open());
        Click(Ctl::PlaybackVideo);
        // The newest line (chosen on opening) and the first: one near each end of the list.
        for (int line : {5, 0}) {
            auto* list = Get<QListWidget>(Ctl::RecordingsList);
            list->setCurrentRow(line);
            list->scrollToItem(list->currentItem());
            QApplication::processEvents();
            const QRect item = list->visualItemRect(list->currentItem());
            const QRect lineRect(list->viewport()->mapTo(dlg.get(), item.topLeft()), item.size());
            bool asked = false;
            QTimer::singleShot(0, [&] {
                QWidget* box = QApplication::activeModalWidget();
                ASSERT_TRUE(box);
                asked = true;
                const QRect place(box->pos() - dlg->pos(), box->size());
                EXPECT_TRUE(dlg->rect().contains(place)) << place.x() << "," << place.y() << " " << place.width() << "x"
                                                         << place.height();
                EXPECT_NEAR(place.left(), dlg->width() - 1 - place.right(), 1) << "centred";
                EXPECT_FALSE(place.intersects(lineRect)) << "line " << line;
                auto* ok = box->findChild<QPushButton*>("ok");
                auto* cancel = box->findChild<QPushButton*>("cancel");
                ASSERT_TRUE(ok && cancel);
                for (QPushButton* button : {ok, cancel}) {
                    EXPECT_GE(button->height(), kThumb);
                    EXPECT_TRUE(box->rect().contains(button->geometry())) << "whole, not cut";
                    EXPECT_EQ(button->font().pixelSize(), dlg->font().pixelSize()) << "the dialog's font";
                }
                EXPECT_LT(ok->x(), cancel->x()) << "OK left, Cancel right, as the soft keys";
                cancel->click();
            });
            const MessageResponder script = SetMessageResponder(nullptr); // the real box
            Click(Ctl::Delete);
            SetMessageResponder(script);
            EXPECT_TRUE(asked);
            EXPECT_EQ(dlg->Entries().size(), 6u) << "Cancel deleted nothing";
        }
        dlg.reset();
    }
}

// A screen that reports its density gets thumbs of 7 mm at it, on the dialog's buttons and the
// box's alike (the box once counted every screen as 140 dpi: 2.5-mm buttons at 400 dpi).
TEST_F(ThumbTest, OnADenseScreenTheBoxsButtonsAreAsLargeAsTheDialogs)
{
    SetScreen(800, 480);
    SetScreenDensitySource([] { return 300.0; });
    const int thumb = DialogUnits::ThumbPixels(480, 300); // 80 px (a sixth of the height), 39 at 140 dpi
    ASSERT_EQ(thumb, 80);
    ASSERT_TRUE(Open());
    Click(Ctl::Settings);
    EXPECT_GE(Get(Ctl::Ok)->height(), thumb);
    EXPECT_GE(Get(Ctl::Format)->height(), thumb);
    bool asked = false;
    QTimer::singleShot(0, [&] {
        QWidget* box = QApplication::activeModalWidget();
        ASSERT_TRUE(box);
        asked = true;
        for (const char* name : {"ok", "cancel"}) {
            auto* button = box->findChild<QPushButton*>(name);
            ASSERT_TRUE(button) << name;
            EXPECT_GE(button->height(), thumb) << name;
        }
        QTest::keyClick(box, Qt::Key_Escape);
    });
    const MessageResponder script = SetMessageResponder(nullptr);
    ShowMessageBox(dlg.get(), {"Question?", "Confirm", MessageButtons::OkCancel, MessageIcon::Question});
    SetMessageResponder(script);
    EXPECT_TRUE(asked);
    Click(Ctl::Cancel);
}

TEST_F(ThumbTest, SoftKeysAnswerTheBox)
{
    ASSERT_TRUE(Open());
    struct Case {
        Qt::Key key;
        MessageAnswer answer;
    };
    for (const Case& c : {Case{Qt::Key_F1, MessageAnswer::Ok}, Case{Qt::Key_F2, MessageAnswer::Cancel},
                          Case{Qt::Key_Escape, MessageAnswer::Cancel}}) {
        QTimer::singleShot(0, [&] {
            QWidget* box = QApplication::activeModalWidget();
            ASSERT_TRUE(box);
            QTest::keyClick(box, c.key);
        });
        const MessageResponder script = SetMessageResponder(nullptr);
        const MessageAnswer answer = ShowMessageBox(dlg.get(), {"Question?", "Confirm", MessageButtons::OkCancel,
                                                                MessageIcon::Question});
        SetMessageResponder(script);
        EXPECT_EQ(answer, c.answer) << c.key;
    }
}

} // namespace
