// Dialog resource 102, the page focus rules, and the relayout flags of every control.
#include "tavrel/dialog/Controls.h"

#include <array>

namespace dialog {
namespace {

using K = ControlKind;
using namespace Follow;

// Each entry holds the control id and kind, its text, then x, y, width and height in dialog units,
// its page group and its follow flags. The 38 must match the number of entries. CellOf depends on
// the order: each settings label comes before its value, and both come after SettingsRows.
constexpr std::array<ControlSpec, 38> kControls = {{
    {Ctl::Logo, K::Picture, nullptr, 7, 2, 67, 16, Group::Frame, 0, false},
    {Ctl::RecordingsList, K::ListBox, nullptr, 7, 20, 141, 97, Group::List, Width | Height, true},
    {Ctl::RecordVideo, K::Button, "Record Video", 7, 20, 141, 15, Group::Main, Width, false},
    {Ctl::PlaybackVideo, K::Button, "Playback Video", 7, 37, 141, 14, Group::Main, Width, false},
    {Ctl::MessageText, K::CentredText, "Static", 7, 24, 141, 93, Group::Message, Width | HalfHeight, false},
    {Ctl::Settings, K::Button, "Settings", 7, 88, 69, 14, Group::Main, HalfWidth | Bottom, false},
    {Ctl::About, K::Button, "About", 7, 104, 141, 15, Group::Main, Width | Bottom, false},
    {Ctl::Exit, K::Button, "Exit", 7, 121, 141, 14, Group::Main, Width | Bottom, true},
    {Ctl::Ok, K::DefaultButton, "OK", 7, 121, 32, 15, Group::Ok, Bottom, true},
    {Ctl::Delete, K::Button, "Delete", 82, 121, 32, 15, Group::List, Bottom | KeepRightMargin, true},
    {Ctl::Cancel, K::Button, "Cancel", 116, 121, 32, 15, Group::Cancel, Bottom | KeepRightMargin, true},
    {Ctl::ExportProgress, K::ProgressBar, nullptr, 7, 65, 141, 11, Group::Progress, Width | HalfHeight, true},
    {Ctl::ConvertingText, K::CentredText, "Converting...", 7, 47, 141, 18, Group::Progress, Width | HalfHeight, true},
    {Ctl::FolderTree, K::TreeView, nullptr, 7, 28, 141, 89, Group::Tree, Width | Height, true},
    {Ctl::FolderTitle, K::Text, "Select output folder:", 7, 20, 141, 8, Group::Tree, Width, false},
    {Ctl::SettingsRows, K::RowsBox, nullptr, 7, 20, 141, 97, Group::Settings, Width | Height, false},
    {Ctl::FormatLabel, K::Text, "Format:", 7, 23, 48, 8, Group::Settings, 0, false},
    {Ctl::Format, K::DropDownList, nullptr, 56, 22, 92, 60, Group::Settings, Width, false},
    {Ctl::FpsLabel, K::Text, "FPS limit:", 7, 32, 48, 8, Group::Settings, 0, false},
    {Ctl::Fps, K::DropDownList, nullptr, 56, 31, 92, 60, Group::Settings, Width, false},
    {Ctl::BitrateLabel, K::Text, "Bitrate:", 7, 41, 48, 8, Group::Settings, 0, false},
    {Ctl::Bitrate, K::DropDownList, nullptr, 56, 40, 92, 60, Group::Settings, Width, false},
    {Ctl::PreviewLabel, K::Text, "Preview rate:", 7, 50, 47, 8, Group::Settings, 0, false},
    {Ctl::Preview, K::DropDownList, nullptr, 56, 49, 92, 60, Group::Settings, Width, false},
    {Ctl::ScreenAngleLabel, K::Text, "Screen angle:", 7, 59, 48, 8, Group::Settings, 0, false},
    {Ctl::ScreenAngle, K::DropDownList, nullptr, 56, 58, 92, 60, Group::Settings, Width, false},
    {Ctl::VideoAngleLabel, K::Text, "Video angle:", 7, 68, 48, 8, Group::Settings, 0, false},
    {Ctl::VideoAngle, K::DropDownList, nullptr, 56, 67, 92, 60, Group::Settings, Width, false},
    {Ctl::StorageSizeLabel, K::Text, "Storage size:", 7, 77, 48, 8, Group::Settings, 0, false},
    {Ctl::StorageSize, K::Edit, nullptr, 56, 76, 52, 11, Group::Settings, Width, false},
    {Ctl::StorageUnit, K::Text, "MB", 110, 77, 39, 8, Group::Settings, KeepRightMargin, false},
    {Ctl::StorageUsedLabel, K::Text, "Storage used:", 7, 86, 48, 8, Group::Settings, 0, false},
    {Ctl::StorageUsed, K::SmoothProgressBar, nullptr, 56, 86, 52, 9, Group::Settings, Width, false},
    {Ctl::StorageUsedText, K::Text, "0 MB", 110, 86, 38, 8, Group::Settings, KeepRightMargin, false},
    {Ctl::FreeSpaceLabel, K::Text, "Free space:", 7, 96, 48, 8, Group::Settings, 0, false},
    {Ctl::FreeSpaceText, K::Text, "", 56, 96, 92, 8, Group::Settings, Width, false},
    {Ctl::WebLabel, K::Text, "Phone page:", 7, 106, 48, 8, Group::Settings, 0, false},
    {Ctl::WebAddress, K::Text, "", 56, 106, 92, 8, Group::Settings, Width, false},
}};

// The settings rows' columns in dialog units: labels left of the value column, units from the
// unit column on.
constexpr int kValueColumn = 56;
// A control starting at this x or beyond falls in column 2, so StorageUnit at 110 lands there.
constexpr int kUnitColumn = 110;

} // namespace

// A view of the fixed table, valid for the whole program.
std::span<const ControlSpec> Controls() { return kControls; }

RowCell CellOf(int id)
{
    RowCell cell;
    int row = -1;
    bool inBox = false;
    for (const ControlSpec& spec : kControls) {
        if (spec.kind == ControlKind::RowsBox) {
            // Row numbering restarts at each rows box; -1 means no row has begun yet.
            inBox = true;
            row = -1;
            continue;
        }
        // The box holds the controls of its own page group that follow it in the table.
        if (!inBox || spec.group != Group::Settings) {
            // A control outside the box returns the default RowCell.
            if (spec.id == id) {
                return cell;
            }
            continue;
        }
        // A label in column 0 opens a new row, and so does the first control after the box even if
        // it is a value. Traced from the box: Format is row 0, Fps row 1, and so on, up to
        // WebAddress in row 9.
        if (spec.x < kValueColumn || row < 0) {
            ++row;
        }
        if (spec.id == id) {
            cell.row = row;
            cell.column = spec.x < kValueColumn ? 0 : spec.x < kUnitColumn ? 1 : 2;
            // A value that reaches past the unit column spans two columns. For example, Format
            // ends at 148, so it spans 2, while StorageSize ends at 108, so it spans 1.
            cell.columnSpan = (cell.column == 1 && spec.x + spec.width > kUnitColumn) ? 2 : 1;
            return cell;
        }
    }
    // An id not in the table also gives the default cell.
    return cell;
}

const ControlSpec* FindControl(int id)
{
    // A linear search; an unknown id gives nullptr.
    for (const ControlSpec& spec : kControls) {
        if (spec.id == id) {
            return &spec;
        }
    }
    return nullptr;
}

int PageFocus(unsigned page)
{
    switch (page) {
    case Page::MainMenu:
        return kRememberedOrRecord;
    case Page::RecordingsList:
        return Ctl::RecordingsList;
    case Page::FolderTree:
        return Ctl::FolderTree;
    case Page::Settings:
        return Ctl::Format;
    case Page::Message:
        return Ctl::Ok;
    default:
        // none, frame only, converting: the hidden Cancel, so that no visible control holds it
        return Ctl::Cancel;
    }
}

} // namespace dialog
