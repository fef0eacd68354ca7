// The main dialog's resource as data: every control with its id, kind, text, rectangle in dialog
// units, the page group it belongs to and how it follows a size change; the page masks and where
// the focus goes on each page. TavrelDlg builds its widgets from this table and nothing else.
//
// Threads: constant data, read on the UI thread.
#pragma once

#include <cstddef>
#include <span>

namespace dialog {

// Control ids of dialog resource 102.
namespace Ctl {
constexpr int Logo = 1041;
constexpr int RecordingsList = 1009;
constexpr int RecordVideo = 1000;
constexpr int PlaybackVideo = 1001;
constexpr int MessageText = 1028;
constexpr int Settings = 1004;
constexpr int About = 1002;
constexpr int Exit = 1005;
constexpr int Ok = 1008;
constexpr int Delete = 1012;
constexpr int Cancel = 1007;
constexpr int ExportProgress = 1010;
constexpr int ConvertingText = 1011;
constexpr int FolderTree = 1013;
constexpr int FolderTitle = 1014;
constexpr int FormatLabel = 1027;
constexpr int Format = 1026;
constexpr int FpsLabel = 1025;
constexpr int Fps = 1030;
constexpr int BitrateLabel = 1021;
constexpr int Bitrate = 1029;
constexpr int PreviewLabel = 1032;
constexpr int Preview = 1031;
constexpr int ScreenAngleLabel = 1038;
constexpr int ScreenAngle = 1037;
constexpr int VideoAngleLabel = 1039;
constexpr int VideoAngle = 1040;
constexpr int StorageSizeLabel = 1016;
constexpr int StorageSize = 1017;
constexpr int StorageUnit = 1019;
constexpr int StorageUsedLabel = 1018;
constexpr int StorageUsed = 1015;
constexpr int StorageUsedText = 1020;
// Our own row under the resource's controls: the free space of the volume and the reserve the
// recorder keeps free on it, so that a full card does not come as a surprise.
constexpr int FreeSpaceLabel = 1042;
constexpr int FreeSpaceText = 1043;
// The address to type on a phone for the recorder's web page.
constexpr int WebLabel = 1044;
constexpr int WebAddress = 1045;
} // namespace Ctl

// Bits of a page mask; a group shows when the page holds every bit of the group's mask.
namespace PageBit {
constexpr unsigned Frame = 0x1000;
constexpr unsigned Main = 0x0001;
constexpr unsigned Ok = 0x0002;
constexpr unsigned Cancel = 0x0004;
constexpr unsigned List = 0x0008;
constexpr unsigned Progress = 0x0010;
constexpr unsigned Tree = 0x0020;
constexpr unsigned Settings = 0x0040;
constexpr unsigned Message = 0x0100;
} // namespace PageBit

namespace Page {
constexpr unsigned None = 0x0000;
constexpr unsigned FrameOnly = 0x1000; // while a movie runs
constexpr unsigned MainMenu = 0x1001;
constexpr unsigned RecordingsList = 0x100E;
constexpr unsigned FolderTree = 0x1026;
constexpr unsigned Settings = 0x1046;
constexpr unsigned Message = 0x1102;
constexpr unsigned Converting = 0x1014; // F2 (Cancel) ends an export
} // namespace Page

// Group masks.
namespace Group {
constexpr unsigned Frame = 0x1000;
constexpr unsigned Main = 0x1001;
constexpr unsigned Progress = 0x1010;
constexpr unsigned Settings = 0x1046;
constexpr unsigned Message = 0x1102;
constexpr unsigned List = 0x100E;
constexpr unsigned Tree = 0x1026;
constexpr unsigned Ok = 0x0002;
constexpr unsigned Cancel = 0x0006;
} // namespace Group

// Relayout flags: how a control follows a change of the dialog's size by dW x dH.
namespace Follow {
constexpr unsigned KeepRightMargin = 0x01; // x moves so that the distance to the right edge stays
constexpr unsigned KeepCentreX = 0x02;     // x moves so that the horizontal centre stays
constexpr unsigned HalfHeight = 0x04;      // y moves by dH / 2
constexpr unsigned Bottom = 0x08;          // y moves by dH
constexpr unsigned Width = 0x10;           // width grows by dW
constexpr unsigned Height = 0x20;          // height grows by dH
constexpr unsigned HalfWidth = 0x40;       // width grows by dW / 2
} // namespace Follow

enum class ControlKind {
    Picture,           // the frame's logo
    ListBox,           // vertical scroll bar, border, lines in insertion order
    Button,
    DefaultButton,
    CentredText,
    Text,
    ProgressBar,
    SmoothProgressBar,
    TreeView,          // buttons and lines, also at the root; no dragging
    DropDownList,
    Edit,              // right-aligned, scrolls horizontally
};

struct ControlSpec {
    int id;
    ControlKind kind;
    const char* text;  // nullptr: none
    int x, y, width, height; // dialog units; a drop-down list's height includes its open list
    unsigned group;    // page bits the control needs to show
    unsigned relayout; // Follow flags, 0 for a control that stays put
    bool hidden;       // hidden until a page shows it
};

// The dialog's size in dialog units.
constexpr int kDialogWidthUnits = 155;
constexpr int kDialogHeightUnits = 143;

// Every control, in creation (and focus) order.
std::span<const ControlSpec> Controls();
// The control's entry; nullptr for an id the dialog does not have.
const ControlSpec* FindControl(int id);

// Where ShowPage puts the focus: a control id, or RememberedOrRecord for the main menu (the
// control that had the focus when the main menu was left, else "Record Video").
constexpr int kRememberedOrRecord = -1;
int PageFocus(unsigned page);

} // namespace dialog
