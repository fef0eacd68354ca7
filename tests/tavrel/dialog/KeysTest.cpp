// Hardware keys: the arrow rotation, the soft keys per page, the list keys and the exit key,
// checked through PreTranslateMessage and through Qt key events as a keyboard sends them.
#include "DialogFixture.h"

#include <QListWidget>

#include <array>
#include <functional>

using namespace dialog;
using namespace testing_support;

namespace {

// Adds two things to the dialog fixture: a way to change the arrow rotation, and a way to pass
// single key messages straight to PreTranslateMessage without going through Qt's event delivery.
class KeysTest : public DialogTest {
protected:
    // Writes the angle to the "keys" attribute of "USR/Application/Rotation". The tests change it
    // after Open and expect the very next key message to follow the new angle.
    void SetKeys(int degrees)
    {
        Config::GetInstance()->SetAttribute("USR/Application/Rotation", "keys", degrees);
    }
    // Runs one message through PreTranslateMessage: the code it went on with, or 0 when handled.
    uint32_t Translate(uint32_t message, uint32_t key)
    {
        // PreTranslateMessage may rewrite the key code inside the message, so the result is read
        // back from wParam rather than taken from key.
        KeyMessage msg{message, key};
        // A true return means the dialog consumed the message, and that is reported as 0. The
        // tests' comparisons against 0 therefore mean "handled".
        return dlg->PreTranslateMessage(&msg) ? 0 : msg.wParam;
    }
    // Get uses a static_cast, so this relies on the RecordingsList control being a QListWidget.
    QListWidget* List() { return Get<QListWidget>(Ctl::RecordingsList); }
};

// Checks both directions of the key translation. Each row pairs a Qt key with the code
// VirtualKeyFromQt must return, with 0 for keys outside the table; the arrow codes must also
// survive a round trip through QtKeyFromVirtual.
TEST_F(KeysTest, QtKeysMapToTheVirtualKeysAndBack)
{
    const std::vector<std::pair<Qt::Key, uint32_t>> rows = {
        {Qt::Key_Return, 0x0D}, {Qt::Key_Enter, 0x0D}, {Qt::Key_F1, 0x70},   {Qt::Key_F2, 0x71},
        {Qt::Key_Left, 0x25},   {Qt::Key_Up, 0x26},    {Qt::Key_Right, 0x27}, {Qt::Key_Down, 0x28},
        {Qt::Key_Escape, 0xC4}, {Qt::Key_A, 0},        {Qt::Key_Space, 0},
    };
    for (const auto& [qt, virtualKey] : rows) {
        // The Qt key in the failure message names the row that failed.
        EXPECT_EQ(VirtualKeyFromQt(qt), virtualKey) << qt;
    }
    // Only the arrows are round-tripped, because Return and Enter both map to 0x0D and one reverse
    // mapping cannot give back both.
    for (uint32_t key : {0x25u, 0x26u, 0x27u, 0x28u}) {
        EXPECT_EQ(VirtualKeyFromQt(QtKeyFromVirtual(key)), key);
    }
}

// Covers every multiple of 90 degrees plus 45, which is not a multiple and leaves the arrows as at
// 0.
TEST_F(KeysTest, ArrowsTurnWithTheConfiguredAngle)
{
    ASSERT_TRUE(Open());
    // Short names, so each row below reads as a reordering of left, up, right, down.
    const uint32_t L = platform::VK_LEFT, U = platform::VK_UP, R = platform::VK_RIGHT, D = platform::VK_DOWN;
    struct Case {
        int degrees;
        std::array<uint32_t, 4> fromLeftUpRightDown;
    };
    // Each row lists what left, up, right and down become at that angle. At 90, left becomes up
    // and up becomes right; each further 90 degrees moves every arrow one more place round the
    // cycle L, U, R, D.
    for (const Case& c : {Case{0, {L, U, R, D}}, Case{90, {U, R, D, L}}, Case{180, {R, D, L, U}},
                          Case{270, {D, L, U, R}}, Case{45, {L, U, R, D}}}) {
        SetKeys(c.degrees);
        const std::array<uint32_t, 4> in = {L, U, R, D};
        for (size_t i = 0; i < 4; ++i) {
            // Key-up and key-down are turned alike, so a press and its release arrive as the same
            // key.
            EXPECT_EQ(Translate(platform::WM_KEYUP, in[i]), c.fromLeftUpRightDown[i]) << c.degrees << " degrees, key " << in[i];
            EXPECT_EQ(Translate(platform::WM_KEYDOWN, in[i]), c.fromLeftUpRightDown[i]);
        }
    }
    // A timer message carrying the left-arrow code passes unchanged and unhandled.
    EXPECT_EQ(Translate(platform::WM_TIMER, L), L) << "only key messages are turned";
    // A null message is accepted and reported as not handled.
    EXPECT_FALSE(dlg->PreTranslateMessage(nullptr));
}

// F1 is OK and F2 Cancel wherever the page has those buttons; the key-up acts.
TEST_F(KeysTest, SoftKeysActAsOkAndCancelPerPage)
{
    // Gives the playback list a line, so the list case has a page to open.
    Record("a.cpt", At(2, 1, 10, 0, 0), At(2, 1, 10, 1, 0));
    ASSERT_TRUE(Open());
    struct Case {
        const char* name;
        std::function<void()> open;
        uint32_t key;
        bool handled;
        unsigned after;
    };
    // On the main menu both soft keys are unhandled. On the message page F2 is handled but leaves
    // the page where it is. While converting, F1 is unhandled and the page stays.
    const std::vector<Case> cases = {
        {"F1 on the main menu", [] {}, platform::VK_F1, false, Page::MainMenu},
        {"F2 on the main menu", [] {}, platform::VK_F2, false, Page::MainMenu},
        {"F1 on the message page", [&] { Click(Ctl::About); }, platform::VK_F1, true, Page::MainMenu},
        {"F2 on the message page", [&] { Click(Ctl::About); }, platform::VK_F2, true, Page::Message},
        {"F2 on the list", [&] { Click(Ctl::PlaybackVideo); }, platform::VK_F2, true, Page::MainMenu},
        {"F2 on the settings", [&] { Click(Ctl::Settings); }, platform::VK_F2, true, Page::MainMenu},
        {"F1 on the settings", [&] { Click(Ctl::Settings); }, platform::VK_F1, true, Page::MainMenu},
        {"F1 while converting", [&] { dlg->ShowPage(Page::Converting); }, platform::VK_F1, false, Page::Converting},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from the main menu, so the page where one case ends cannot change the
        // next case's start.
        dlg->ShowPage(Page::MainMenu);
        c.open();
        // Key-down is checked against the page actually reached after opening, not against the
        // case's expected end.
        const unsigned page = dlg->CurrentPage();
        EXPECT_EQ(Translate(platform::WM_KEYDOWN, c.key) == 0, c.handled);
        EXPECT_EQ(dlg->CurrentPage(), page) << "key-down does nothing";
        EXPECT_EQ(Translate(platform::WM_KEYUP, c.key) == 0, c.handled);
        EXPECT_EQ(dlg->CurrentPage(), c.after);
    }
    // Settings closed with F1 and no changes create no config.xml, and StartServices without text
    // writes none either.
    EXPECT_FALSE(std::filesystem::exists(folder.File("config.xml"))) << "F1 on unchanged settings wrote nothing";
}

TEST_F(KeysTest, UpAndDownMoveTheListWithinItsLines)
{
    Record("a.cpt", At(2, 1, 10, 0, 0), At(2, 1, 10, 1, 0));
    Record("b.cpt", At(2, 1, 11, 0, 0), At(2, 1, 11, 1, 0));
    Record("c.cpt", At(2, 1, 12, 0, 0), At(2, 1, 12, 1, 0));
    // Three recordings an hour apart give a three-line list.
    ASSERT_TRUE(Open());
    Click(Ctl::PlaybackVideo);
    ASSERT_EQ(List()->currentRow(), 2) << "the newest";
    // Keys as a keyboard sends them, to whatever has the focus (OK after filling the list).
    const std::vector<std::pair<Qt::Key, int>> steps = {
        {Qt::Key_Down, 2}, {Qt::Key_Up, 1}, {Qt::Key_Up, 0}, {Qt::Key_Up, 0}, {Qt::Key_Down, 1},
    };
    // Down on the last row stays at 2 and Up on the first stays at 0, so the keys never wrap and
    // never leave the page.
    for (const auto& [key, row] : steps) {
        Key(key);
        EXPECT_EQ(List()->currentRow(), row);
        EXPECT_EQ(dlg->CurrentPage(), Page::RecordingsList);
    }
    // The arrows reach the list although OK holds the focus.
    EXPECT_EQ(FocusId(), Ctl::Ok) << "the keys did not go on to move the focus";
    // Turned by 90 degrees, left is up.
    SetKeys(90);
    // At 90 degrees Left is turned into Up, so row 1 becomes row 0.
    Key(Qt::Key_Left);
    EXPECT_EQ(List()->currentRow(), 0);
    // Enter confirms the list (OK is the default button): the chosen recording plays.
    Key(Qt::Key_Return);
    // Enter on OK runs the selected row 0, and the link records the full path of a.cpt.
    ASSERT_EQ(movie.runs.size(), 1u);
    EXPECT_EQ(movie.runs[0], folder.File("Video/a.cpt"));
}

// Escape leaves the dialog only from the main menu; on the settings page it is swallowed.
TEST_F(KeysTest, ApplicationKeyLeavesOnlyFromTheMainMenu)
{
    ASSERT_TRUE(Open());
    Click(Ctl::Settings);
    Key(Qt::Key_Escape);
    EXPECT_EQ(dlg->CurrentPage(), Page::Settings);
    EXPECT_TRUE(dlg->isVisible());
    // Even off the main menu the exit key's message counts as handled.
    EXPECT_EQ(Translate(platform::WM_KEYUP, platform::VK_APPLICATION_KEY), 0u) << "handled, not passed on";
    Key(Qt::Key_F2);
    EXPECT_EQ(dlg->CurrentPage(), Page::MainMenu);
    Key(Qt::Key_Escape);
    // Leaving ends the dialog with result 1 and no current page, the same outcome as the Exit
    // button.
    EXPECT_EQ(dlg->CurrentPage(), Page::None);
    EXPECT_EQ(dlg->result(), 1);
    EXPECT_FALSE(dlg->isVisible());
}

// Down walks the menu buttons in order and Up walks back; Enter then presses the focused button,
// Settings.
TEST_F(KeysTest, ArrowsWalkTheMainMenuAndEnterPressesTheButton)
{
    ASSERT_TRUE(Open());
    const std::vector<std::pair<Qt::Key, int>> steps = {
        {Qt::Key_Down, Ctl::PlaybackVideo}, {Qt::Key_Down, Ctl::Settings}, {Qt::Key_Down, Ctl::About},
        {Qt::Key_Up, Ctl::Settings},
    };
    for (const auto& [key, focus] : steps) {
        Key(key);
        EXPECT_EQ(FocusId(), focus);
    }
    Key(Qt::Key_Return);
    EXPECT_EQ(dlg->CurrentPage(), Page::Settings);
    // The settings page puts its focus on Format.
    EXPECT_EQ(FocusId(), Ctl::Format);
    Key(Qt::Key_F2);
    // F2 returns to the button that opened settings, not to Record Video.
    EXPECT_EQ(FocusId(), Ctl::Settings) << "the remembered control";
}

} // namespace
