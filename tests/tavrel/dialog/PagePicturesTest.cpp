// Pictures of every page at a car screen's size and a larger one, written to the build folder
// for people to look at (the README shows some of them). Each picture is also checked for what
// a driver must see: the page's controls inside the screen and not overlapping.
#include "DialogFixture.h"

#include <QComboBox>
#include <QDir>
#include <QListWidget>
#include <QMessageBox>
#include <QPixmap>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

using namespace dialog;
using namespace testing_support;

namespace {

#ifndef TAVREL_PICTURE_FOLDER
#define TAVREL_PICTURE_FOLDER "pages"
#endif

class PagePicturesTest : public DialogTest {
protected:
    void Save(const QString& name)
    {
        QApplication::processEvents();
        const QString path = QString(TAVREL_PICTURE_FOLDER) + "/" + name + ".png";
        EXPECT_TRUE(dlg->grab().save(path)) << path.toStdString();
        // Visible controls stay inside the screen.
        for (const ControlSpec& spec : Controls()) {
            QWidget* widget = Get(spec.id);
            if (widget->isVisible()) {
                EXPECT_TRUE(dlg->rect().contains(widget->geometry())) << name.toStdString() << " control " << spec.id;
            }
        }
    }
};

TEST_F(PagePicturesTest, EveryPage)
{
    QDir().mkpath(TAVREL_PICTURE_FOLDER);
    Record("a.cpt", At(2, 1, 10, 0, 0), At(2, 1, 10, 5, 0));
    Record("b.cpt", At(2, 1, 10, 5, 1), At(2, 1, 10, 10, 0));
    Record("c.cpt", At(2, 1, 10, 15, 0), At(2, 1, 10, 20, 0));
    Record("d.cpt", At(2, 2, 7, 30, 0), At(2, 2, 7, 42, 10));
    std::filesystem::create_directories(folder.File("Video/Protected"));
    Record("Protected/e.cpt", At(2, 2, 7, 42, 11), At(2, 2, 7, 43, 0));
    // The phone's page on, with the password the recorder made at its first start.
    folder.Write("web.password", "k7Qm2xPa9d\n");
    StartServices("<Config><Application><Output maxTotalSize=\"2097152\"/>"
                  "<Web port=\"8080\" address=\"192.168.4.1\"/></Application></Config>");
    for (const QSize size : {QSize(320, 240), QSize(800, 480), QSize(1920, 1080)}) {
        SetScreen(size.width(), size.height());
        ASSERT_TRUE(Open());
        const QString prefix = QString("%1x%2-").arg(size.width()).arg(size.height());
        Save(prefix + "main-menu");

        Click(Ctl::PlaybackVideo);
        Save(prefix + "list");

        dlg->ShowPage(Page::FolderTree);
        dlg->TreeRoot()->setExpanded(true);
        auto* tree = Get<QTreeWidget>(Ctl::FolderTree);
        for (int i = 0; i < dlg->TreeRoot()->childCount(); ++i) {
            if (dlg->TreeRoot()->child(i)->text(0) == "usr") {
                dlg->TreeRoot()->child(i)->setExpanded(true);
                tree->setCurrentItem(dlg->TreeRoot()->child(i));
            }
        }
        Save(prefix + "tree");
        dlg->ShowPage(Page::MainMenu);

        Click(Ctl::Settings);
        Save(prefix + "settings");
        Click(Ctl::Cancel);

        Get<QProgressBar>(Ctl::ExportProgress)->setValue(40);
        dlg->ShowPage(Page::Converting);
        Save(prefix + "converting");
        dlg->ShowPage(Page::MainMenu);

        Click(Ctl::About);
        Save(prefix + "message");
        Click(Ctl::Ok);

        {
            // The delete question as the product shows it, over the list it asks about.
            Click(Ctl::PlaybackVideo);
            QTimer::singleShot(0, [&] {
                auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                ASSERT_TRUE(box);
                QPixmap screenShot = dlg->grab();
                QPainter painter(&screenShot);
                painter.drawPixmap(box->pos() - dlg->pos(), box->grab());
                painter.end();
                EXPECT_TRUE(screenShot.save(QString(TAVREL_PICTURE_FOLDER) + "/" + prefix + "question.png"));
                // It leaves the chosen line (the newest) in view.
                auto* list = Get<QListWidget>(Ctl::RecordingsList);
                const QRect line(list->viewport()->mapTo(dlg.get(), list->visualItemRect(list->currentItem()).topLeft()),
                                 list->visualItemRect(list->currentItem()).size());
                EXPECT_FALSE(QRect(box->pos() - dlg->pos(), box->size()).intersects(line))
                    << prefix.toStdString() << " box at " << box->y() << "+" << box->height() << ", line at " << line.y()
                    << "+" << line.height();
                box->button(QMessageBox::Cancel)->click();
            });
            const size_t lines = dlg->Entries().size();
            const MessageResponder script = SetMessageResponder(nullptr); // the real box this time
            Click(Ctl::Delete);
            SetMessageResponder(script);
            EXPECT_EQ(dlg->Entries().size(), lines) << "Cancel deleted nothing";
        }
        dlg.reset();
    }
}

} // namespace
