// Pages, focus, the half-second start, relayout, the background tap and the storage check.
#include "DialogFixture.h"
#include "Version.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using namespace dialog;
using namespace testing_support;

namespace {

using PagesTest = DialogTest;

// Builds the dialog by hand instead of using Open, so the timer is not fired early and the real
// delay from OnInitDialog to the main menu is measured.
TEST_F(PagesTest, MainMenuShowsHalfASecondAfterStartWithTheFocusOnRecordVideo)
{
    StartServices();
    dlg = std::make_unique<CTavrelDlg>(folder.Path(), movie);
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(dlg->OnInitDialog());
    // Until the timer fires the dialog shows no page, so the menu buttons stay hidden.
    EXPECT_EQ(dlg->CurrentPage(), Page::None);
    EXPECT_TRUE(dlg->TimerPending());
    EXPECT_FALSE(Get(Ctl::RecordVideo)->isVisible());
    EXPECT_EQ(dlg->windowTitle(), "Morvika");
    // OnInitDialog prepares the movie link exactly once.
    EXPECT_EQ(movie.prepared, 1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return dlg->CurrentPage() == Page::MainMenu; }, 5000));
    // A coarse timer may fire a little early, never much: nothing shows before half a second.
    EXPECT_GE(clock.elapsed(), 450);
    // Once the timer has brought the menu, nothing remains pending.
    EXPECT_FALSE(dlg->TimerPending());
    EXPECT_EQ(FocusId(), Ctl::RecordVideo);
    for (int id : {Ctl::Logo, Ctl::RecordVideo, Ctl::PlaybackVideo, Ctl::Settings, Ctl::About, Ctl::Exit}) {
        EXPECT_TRUE(Get(id)->isVisible()) << id;
    }
    // Controls of the other pages stay hidden on the main menu.
    for (int id : {Ctl::Ok, Ctl::Cancel, Ctl::RecordingsList, Ctl::Format, Ctl::MessageText, Ctl::FolderTree}) {
        EXPECT_FALSE(Get(id)->isVisible()) << id;
    }
    // The dialog takes the whole area the screen source gives, 320x240 from SetUp.
    EXPECT_EQ(dlg->geometry(), screen) << "full screen";
}

// Which groups each page shows and where its focus goes.
TEST_F(PagesTest, EachPageShowsItsGroupsAndFocusesItsControl)
{
    ASSERT_TRUE(Open());
    // The shown and hidden lists are samples, not every control. focus is 0 when the dialog itself
    // holds it, because FocusId reads the focus widget's object name as a number.
    struct Case {
        unsigned page;
        std::vector<int> shown;
        std::vector<int> hidden;
        int focus;
    };
    const std::vector<Case> cases = {
        {Page::RecordingsList, {Ctl::RecordingsList, Ctl::Delete, Ctl::Ok, Ctl::Cancel, Ctl::Logo},
         {Ctl::RecordVideo, Ctl::Exit, Ctl::FolderTree}, Ctl::RecordingsList},
        {Page::FolderTree, {Ctl::FolderTree, Ctl::FolderTitle, Ctl::Ok, Ctl::Cancel},
         {Ctl::RecordingsList, Ctl::Delete}, Ctl::FolderTree},
        {Page::Settings, {Ctl::Format, Ctl::StorageSize, Ctl::StorageUsedText, Ctl::Ok, Ctl::Cancel},
         {Ctl::Delete, Ctl::RecordVideo}, Ctl::Format},
        {Page::Message, {Ctl::MessageText, Ctl::Ok}, {Ctl::Cancel, Ctl::RecordVideo}, Ctl::Ok},
        // The hidden Cancel cannot hold the focus: the dialog itself does (id 0).
        {Page::Converting, {Ctl::ExportProgress, Ctl::ConvertingText, Ctl::Logo}, {Ctl::Ok, Ctl::Cancel}, 0},
        {Page::FrameOnly, {Ctl::Logo}, {Ctl::RecordVideo, Ctl::Ok, Ctl::Cancel}, 0},
        {Page::MainMenu, {Ctl::RecordVideo, Ctl::Exit}, {Ctl::Ok, Ctl::Cancel}, Ctl::RecordVideo},
    };
    // The cases run in sequence on one dialog, so each page is entered from the previous case's
    // page. MainMenu comes last to check that the focus returns to Record Video after all the
    // others.
    for (const Case& c : cases) {
        dlg->ShowPage(c.page);
        EXPECT_EQ(dlg->CurrentPage(), c.page);
        for (int id : c.shown) {
            EXPECT_TRUE(Get(id)->isVisible()) << "page " << std::hex << c.page << std::dec << " control " << id;
        }
        for (int id : c.hidden) {
            EXPECT_FALSE(Get(id)->isVisible()) << "page " << std::hex << c.page << std::dec << " control " << id;
        }
        EXPECT_EQ(FocusId(), c.focus) << "page " << std::hex << c.page;
    }
}

TEST_F(PagesTest, TabNeverLandsOnAControlOfAnotherPage)
{
    ASSERT_TRUE(Open());
    for (unsigned page : {Page::MainMenu, Page::Settings, Page::Message}) {
        dlg->ShowPage(page);
        // Forty presses let the focus cycle through each page's controls. Every control it lands
        // on must be visible, so the hidden controls of other pages are skipped.
        for (int i = 0; i < 40; ++i) {
            Key(Qt::Key_Tab);
            QWidget* focused = dlg->focusWidget();
            ASSERT_TRUE(focused);
            EXPECT_TRUE(focused->isVisible()) << "page " << std::hex << page << " focus on " << focused->objectName().toStdString();
        }
    }
}

TEST_F(PagesTest, MainMenuGetsBackTheControlThatHadTheFocus)
{
    ASSERT_TRUE(Open());
    // Focusing About before the click makes it the control the main menu remembers.
    Get(Ctl::About)->setFocus();
    Click(Ctl::About);
    EXPECT_EQ(dlg->CurrentPage(), Page::Message);
    // The message page's text holds the version from Version.h.
    EXPECT_NE(Get<QLabel>(Ctl::MessageText)->text().indexOf(QString("Morvika ") + kTavrelVersion), -1);
    Click(Ctl::Ok);
    EXPECT_EQ(dlg->CurrentPage(), Page::MainMenu) << "the message page returns where About was pressed";
    EXPECT_EQ(FocusId(), Ctl::About);

    // The main menu shown again while on it keeps the first rule: Record Video.
    dlg->ShowPage(Page::MainMenu);
    // Showing the main menu while already on it resets the focus to Record Video instead of
    // restoring About.
    EXPECT_EQ(FocusId(), Ctl::RecordVideo);
}

TEST_F(PagesTest, ExitActsOnlyOnTheMainMenu)
{
    ASSERT_TRUE(Open());
    dlg->ShowPage(Page::Settings);
    // Called directly on the settings page, the Exit handler changes nothing.
    dlg->OnBnClickedExit();
    EXPECT_EQ(dlg->CurrentPage(), Page::Settings);
    EXPECT_TRUE(dlg->isVisible());
    dlg->ShowPage(Page::MainMenu);
    Click(Ctl::Exit);
    EXPECT_EQ(dlg->CurrentPage(), Page::None);
    EXPECT_EQ(dlg->result(), 1);
    EXPECT_FALSE(dlg->isVisible());
}

TEST_F(PagesTest, MissingControlIsReportedAndTheFocusGoesToTheDialog)
{
    ASSERT_TRUE(Open());
    // 4242 names no control. The focus falls back to the dialog, and one failed assertion is
    // written to log.txt.
    dlg->SetFocusSafe(4242);
    EXPECT_EQ(dlg->focusWidget(), dlg.get());
    dlg->RelayoutControl(4242, Follow::Width); // no size change pending: nothing to do, no report
    const std::vector<std::string> lines = ReadLines(folder.File("log.txt"));
    // Exactly one matching line shows that RelayoutControl added no second report.
    const auto reports = std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
        return line.find("Assert failed. Condition: wnd") != std::string::npos;
    });
    EXPECT_EQ(reports, 1);
}

TEST_F(PagesTest, TurningTheScreenSpreadsTheChangeOverTheControls)
{
    // The dialog opens portrait at 240x320, then the screen turns to 320x240: 80 px wider and 80
    // px shorter.
    SetScreen(240, 320);
    ASSERT_TRUE(Open());
    EXPECT_EQ(dlg->size(), QSize(240, 320));
    const QRect record = Get(Ctl::RecordVideo)->geometry();
    const QRect ok = Get(Ctl::Ok)->geometry();
    const QRect mb = Get(Ctl::StorageUnit)->geometry();
    const QRect list = Get(Ctl::RecordingsList)->geometry();
    const QRect cancel = Get(Ctl::Cancel)->geometry();
    const QRect settings = Get(Ctl::Settings)->geometry();
    const QRect progress = Get(Ctl::ExportProgress)->geometry();

    SetScreen(320, 240);
    // SetScreen alone only changes what the screen source returns; the new size reaches the dialog
    // through SetFullScreen.
    SetFullScreen(true);
    EXPECT_EQ(dlg->size(), QSize(320, 240));
    EXPECT_EQ(Get(Ctl::RecordVideo)->geometry(), record.adjusted(0, 0, 80, 0)) << "80 px wider";
    EXPECT_EQ(Get(Ctl::Ok)->geometry(), ok.translated(0, -80)) << "80 px up";
    EXPECT_EQ(Get(Ctl::StorageUnit)->geometry(), mb.translated(80, 0)) << "80 px right";
    // The list keeps its top-left corner, grows 80 px wider and loses 80 px of height.
    EXPECT_EQ(Get(Ctl::RecordingsList)->geometry(), list.adjusted(0, 0, 80, -80));
    // Cancel follows the bottom-right corner, 80 px right and 80 px up.
    EXPECT_EQ(Get(Ctl::Cancel)->geometry(), cancel.translated(80, -80));
    // Settings also moves up the full 80 px, keeping its height.
    EXPECT_EQ(Get(Ctl::Settings)->geometry(), settings.adjusted(0, -80, 40, -80)) << "half the width growth";
    // The progress bar also takes the full 80 px of width growth.
    EXPECT_EQ(Get(Ctl::ExportProgress)->geometry(), progress.adjusted(0, -40, 80, -40)) << "half the height change";
    // The logo keeps the rectangle that Units().Map gives for 7, 2, 67, 16 at any size.
    EXPECT_EQ(Get(Ctl::Logo)->geometry(), dlg->Units().Map(7, 2, 67, 16)) << "the logo stays";
}

TEST_F(PagesTest, ControlsFillTheScreenAtEverySize)
{
    for (const QSize size : {QSize(320, 240), QSize(800, 480), QSize(1920, 1080)}) {
        // Each size gets a fresh dialog: the reset at the end of each pass lets Open build the
        // next one at the new size over the same services.
        SetScreen(size.width(), size.height());
        ASSERT_TRUE(Open());
        const QRect exit = Get(Ctl::Exit)->geometry();
        const QRect record = Get(Ctl::RecordVideo)->geometry();
        // The bottom button ends within the screen and close to its bottom; the buttons span it.
        EXPECT_LE(exit.bottom(), size.height() - 1);
        // At 240 px high, the Exit button must end at row 220 or lower (240 * 92 / 100 in
        // integers).
        EXPECT_GE(exit.bottom(), size.height() * 92 / 100) << size.width();
        // Adding 1 to right() turns Qt's inclusive right edge into an exclusive one. The left and
        // right margins must then match to within a pixel.
        EXPECT_NEAR(size.width() - (record.right() + 1), record.left(), 1) << "equal margins";
        // At 240 px high this means at least 21 px, since 240 / 11 is 21 in integers.
        EXPECT_GE(record.height(), size.height() / 11) << "a thumb's height";
        // This line prints the measured sizes for reading in the test output; it asserts nothing.
        std::printf("[ sizes    ] %dx%d: font %d px, base units %d x %d, Record Video %dx%d, OK %dx%d, list %dx%d\n",
                    size.width(), size.height(), dlg->Units().Font().pixelSize(), dlg->Units().BaseX(),
                    dlg->Units().BaseY(), record.width(), record.height(), Get(Ctl::Ok)->width(),
                    Get(Ctl::Ok)->height(), Get(Ctl::RecordingsList)->width(), Get(Ctl::RecordingsList)->height());
        dlg.reset();
    }
}

TEST_F(PagesTest, BackgroundTapMovesTheFocusFromTheTypedFieldsToOk)
{
    ASSERT_TRUE(Open());
    dlg->ShowPage(Page::Settings);
    struct Case {
        int focus;
        int after;
    };
    // A tap on the background moves the focus to OK from the bitrate, storage size, fps and
    // preview controls. It leaves the focus where it is on Format and VideoAngle.
    for (const Case& c : {Case{Ctl::Bitrate, Ctl::Ok}, Case{Ctl::StorageSize, Ctl::Ok}, Case{Ctl::Fps, Ctl::Ok},
                          Case{Ctl::Preview, Ctl::Ok}, Case{Ctl::Format, Ctl::Format}, Case{Ctl::VideoAngle, Ctl::VideoAngle}}) {
        Get(c.focus)->setFocus();
        // A tap on the dialog itself, below the controls.
        QTest::mouseClick(dlg.get(), Qt::LeftButton, {}, QPoint(2, dlg->height() - 2));
        EXPECT_EQ(FocusId(), c.after) << c.focus;
    }
}

TEST_F(PagesTest, LeavingTheStorageFieldStartsTheTimer)
{
    ASSERT_TRUE(Open());
    dlg->ShowPage(Page::Settings);
    Get(Ctl::StorageSize)->setFocus();
    // Focusing the storage field starts nothing; moving the focus away from it starts the timer.
    EXPECT_FALSE(dlg->TimerPending());
    Get(Ctl::Bitrate)->setFocus();
    EXPECT_TRUE(dlg->TimerPending());
    // The timer fires within two seconds and then clears itself.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !dlg->TimerPending(); }, 2000));
    EXPECT_EQ(dlg->CurrentPage(), Page::Settings) << "the timer brings the main menu only from the page none";
}

// The budget against free space plus recorded data, at start and before recording.
TEST_F(PagesTest, StorageCheckAsksToShrinkABudgetTheDiskCannotHold)
{
    // Each case gives the budget as config.xml holds it, the free space the source reports, the
    // answers queued for the warning, whether OnInitDialog succeeds, and the budget expected
    // afterwards.
    struct Case {
        const char* name;
        std::string budget; // kB
        uint64_t freeBytes;
        std::vector<MessageAnswer> answers;
        bool opens;
        std::string budgetAfter; // kB
    };
    constexpr uint64_t kGigabyte = 1024 * kMegabyte;
    // 102400 kB is 100 MB. It fits beside 200 MB free, but 50 MB free plus two small recordings
    // cannot hold it.
    const std::vector<Case> cases = {
        {"fits", "102400", 200 * kMegabyte, {}, true, "102400"},
        {"too large, OK shrinks", "102400", 50 * kMegabyte, {MessageAnswer::Ok}, true, "shrunk"},
        {"too large, Cancel ends", "102400", 50 * kMegabyte, {MessageAnswer::Cancel}, false, "102400"},
        // 300 GB on a disk with 252 GB free: a large disk is asked about too.
        {"too large for a large disk", "314572800", 252 * kGigabyte, {MessageAnswer::Cancel}, false, "314572800"},
        {"fits a large disk", "314572800", 400 * kGigabyte, {}, true, "314572800"},
    };
    // Each case gets a fresh program folder holding two one-second captures. The recorded data
    // counted with the free space is therefore the same in every case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir program;
        std::filesystem::create_directories(program.File("Video"));
        for (const char* name : {"a.cpt", "b.cpt"}) {
            CaptureSpec spec;
            spec.startTime = At(1, 31, 10, 0, 0);
            spec.endTime = spec.startTime + kSecond;
            ASSERT_TRUE(WriteCaptureFile(program.File(std::string("Video/") + name), spec, PatternFrames(1, 8)));
        }
        program.Write("config.xml", "<Config><Application><Output maxTotalSize=\"" + c.budget +
                                        "\"/></Application></Config>");
        // Both files come from the same spec and frames, so the test counts each as the size of
        // a.cpt.
        const uint64_t recorded = std::filesystem::file_size(program.File("Video/a.cpt")) * 2;
        // The shrunk budget is free plus recorded bytes, less 10240, in whole kB. With 50 MB free
        // and R recorded bytes that is (52428800 + R - 10240) / 1024.
        const std::string shrunk = std::to_string((c.freeBytes + recorded - 10240) / 1024);
        const std::string budgetAfter = c.budgetAfter == "shrunk" ? shrunk : c.budgetAfter;
        // The free-space source set in SetUp reads this member, so each case's disk applies
        // without replacing the source.
        freeBytes = c.freeBytes;
        services = std::make_unique<StartupScope>(program.Path());
        for (MessageAnswer answer : c.answers) {
            boxes.Answer(answer);
        }
        // The script is shared by all cases, so counting from the boxes already asked isolates
        // this case's questions.
        const size_t asked = boxes.asked.size();
        dlg = std::make_unique<CTavrelDlg>(program.Path(), movie);
        // The storage check runs inside OnInitDialog, and answering Cancel makes it return false.
        EXPECT_EQ(dlg->OnInitDialog(), c.opens);
        EXPECT_EQ(boxes.asked.size() - asked, c.answers.size());
        if (!c.answers.empty()) {
            EXPECT_EQ(boxes.asked.back().text, "Storage size is too large too fit on disk, shrink it?");
            EXPECT_EQ(boxes.asked.back().caption, "Warning");
        }
        // Setting gives "(none)" when the key is missing.
        EXPECT_EQ(Setting("USR/Application/Output.maxTotalSize"), budgetAfter);
        dlg.reset();
        // config.xml is read only after the dialog and services end, and the file must hold the
        // same budget, kept or shrunk.
        services.reset();
        const std::string saved = program.Read("config.xml");
        EXPECT_NE(saved.find("maxTotalSize=\"" + budgetAfter + "\""), std::string::npos) << saved;
    }
}

TEST_F(PagesTest, RecordVideoChecksStorageFirstAndRunsTheCameraMovie)
{
    StartServices("<Config><Application><Output maxTotalSize=\"102400\"/></Application></Config>");
    ASSERT_TRUE(Open());
    // Storage is checked again before each recording, not only at start.
    freeBytes = 10 * kMegabyte; // the disk filled up since start
    boxes.Answer(MessageAnswer::Cancel);
    Click(Ctl::RecordVideo);
    EXPECT_TRUE(movie.runs.empty()) << "Cancel: no recording";
    EXPECT_EQ(dlg->CurrentPage(), Page::MainMenu);

    freeBytes = 500 * kMegabyte;
    Click(Ctl::RecordVideo);
    // With room on the disk the link is asked to run "CAM", and the dialog comes back to the main
    // menu.
    EXPECT_EQ(movie.runs, std::vector<std::string>{"CAM"});
    EXPECT_EQ(dlg->CurrentPage(), Page::MainMenu);
}

TEST_F(PagesTest, MovieThatCannotRunIsToldToTheUser)
{
    // Only Run is overridden; Prepare and Restore still count as in ScriptedMovie.
    class NoMovie : public ScriptedMovie {
        bool Run(const std::string&, double&, double&, std::string& message) override
        {
            message = "no movie here";
            return false;
        }
    } none;
    StartServices();
    dlg = std::make_unique<CTavrelDlg>(folder.Path(), none);
    ASSERT_TRUE(dlg->OnInitDialog());
    // Firing the timer by hand brings the main menu without waiting half a second.
    dlg->OnTimer();
    // The failure is shown in a box, and an unscripted box would fail the test.
    boxes.Answer(MessageAnswer::Ok);
    Click(Ctl::RecordVideo);
    // The box's text is exactly the message the link returned, and it is the only box asked.
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"no movie here"});
    EXPECT_EQ(dlg->CurrentPage(), Page::MainMenu);
}

} // namespace
