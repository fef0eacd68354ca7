// The settings page: the lists and the storage figures from the "USR" settings, the checks and
// questions of OK, the save to config.xml, and the screen turn when the screen angle changes.
#include "tavrel/dialog/TavrelDlg.h"

#include "foundation/Config.h"
#include "foundation/Util.h"
#include "graph/CameraHelper.h"
#include "movie/Movie.h"
#include "platform/Display.h"
#include "recording/AutoRotator.h"
#include "recording/RecordingSettings.h"
#include "recording/StorageLimits.h"
#include "tavrel/dialog/Controls.h"
#include "web/WebSettings.h"
#include "tavrel/dialog/FullScreen.h"
#include "tavrel/dialog/MessageBox.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>

#include <algorithm>
#include <cstdint>
#include <array>
#include <span>

using namespace dialog;

namespace {

struct Choice {
    const char* text;
    int value;
};

constexpr std::array<Choice, 5> kBitrates = {{{"Worst", 1024}, {"Low", 1224}, {"Medium", 1324}, {"High", 1624}, {"Best", 2048}}};
// MJPEG cameras' own frames, stamped in place ("Encoder/Mpeg.passThrough"); other cameras keep the
// last bitrate chosen above.
constexpr const char* kCameraBitrate = "Camera's own";
constexpr int kCameraBitrateValue = -1; // its entry's data: no bitrate of ours
constexpr std::array<Choice, 8> kFpsLimits = {
    {{"1", 1}, {"3", 3}, {"5", 5}, {"7", 7}, {"9", 9}, {"12", 12}, {"15", 15}, {"No limit", 999}}};
constexpr std::array<Choice, 3> kPreviewRates = {{{"Low", 10}, {"Medium", 5}, {"High", 2}}};
constexpr std::array<Choice, 4> kScreenAngles = {{{"0", 0}, {"90", 90}, {"180", 180}, {"270", 270}}};

struct VideoAngle {
    const char* text;
    int angle;
    int flip;
};
constexpr std::array<VideoAngle, 12> kVideoAngles = {{
    {"0, no flip", 0, 0},     {"0, flip horz", 0, 1},     {"0, flip vert", 0, 2},
    {"90, no flip", 90, 0},   {"90, flip horz", 90, 1},   {"90, flip vert", 90, 2},
    {"180, no flip", 180, 0}, {"180, flip horz", 180, 1}, {"180, flip vert", 180, 2},
    {"270, no flip", 270, 0}, {"270, flip horz", 270, 1}, {"270, flip vert", 270, 2},
}};

constexpr uint64_t kMegabyte = 1048576;
// bytes: the budget is stored in kB as the settings' int; the recorder holds it in 64 bits
constexpr uint64_t kLargestBudget = uint64_t{INT32_MAX} * 1024;

// Where a list keeps the index it showed on opening, so OK writes only what the driver changed.
constexpr const char* kShownIndex = "shownIndex";

// Fills the list and selects the entry of value. A value none of the choices has (a first
// start's bit rate, a hand-edited config.xml) is added as an entry of its own, unitText after
// the number, so the page shows what the recorder uses and a plain OK keeps it.
void Fill(QComboBox* combo, std::span<const Choice> choices, int value, const char* unitText)
{
    combo->clear();
    int selected = -1;
    for (size_t i = 0; i < choices.size(); ++i) {
        combo->addItem(QString::fromUtf8(choices[i].text), choices[i].value);
        if (choices[i].value == value) {
            selected = static_cast<int>(i);
        }
    }
    if (selected < 0) {
        combo->addItem(QString::number(value) + QString::fromUtf8(unitText), value);
        selected = combo->count() - 1;
    }
    combo->setCurrentIndex(selected);
    combo->setProperty(kShownIndex, selected);
}

bool Changed(const QComboBox* combo) { return combo->currentIndex() != combo->property(kShownIndex).toInt(); }

void SetSetting(const char* element, const char* attribute, int value)
{
    if (Config* config = Config::GetInstance()) {
        config->SetAttribute(element, attribute, value);
    }
}

// The storage size as typed: a whole number of megabytes, or why it is not one.
struct TypedSize {
    uint64_t bytes = 0;
    std::string problem; // empty when bytes holds the size
};

TypedSize ParseStorageSize(const std::string& text)
{
    TypedSize typed;
    const bool digitsOnly =
        !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    uint64_t bytes = 0;
    if (!digitsOnly) {
        typed.problem = "Storage size \"" + text + "\" is not a whole number of MB";
    } else if (!StorageLimits::ParseSize(text, kMegabyte, bytes) || bytes > kLargestBudget) {
        typed.problem = "Storage size of " + text + " MB is more than the recorder can keep (" +
                        std::to_string(kLargestBudget / kMegabyte) + " MB)";
    } else {
        typed.bytes = bytes;
    }
    return typed;
}

QComboBox* Combo(const CTavrelDlg& dlg, int id) { return static_cast<QComboBox*>(dlg.Control(id)); }

} // namespace

void CTavrelDlg::OpenSettings()
{
    // First: listing the formats also makes a first start's choice, which the lists then show.
    if (cameraFormats.empty()) {
        cameraFormats = GetCameraSettings();
    }
    const uint64_t used = RecordedBytes();
    const StorageLimits::Limits limits = StorageLimits::Read();
    const uint64_t budget = limits.maxTotalSize; // bytes
    auto* usedBar = static_cast<QProgressBar*>(Control(Ctl::StorageUsed));
    // An empty range would make the bar a busy indicator: no budget shows an empty bar.
    usedBar->setRange(0, static_cast<int>(std::clamp<uint64_t>(budget / 1024, 1, INT32_MAX)));
    usedBar->setValue(static_cast<int>(std::min<uint64_t>(used, budget) / 1024));
    static_cast<QLabel*>(Control(Ctl::StorageUsedText))
        ->setText(QString::fromStdString(Util::Format("%d MB", static_cast<int>(used / kMegabyte))));
    // The recorder deletes the oldest recordings when the free space falls below the reserve.
    static_cast<QLabel*>(Control(Ctl::FreeSpaceText))
        ->setText(QString::fromStdString(StorageLimits::SizeText(FreeBytes()) + " free, reserve " +
                                         StorageLimits::SizeText(limits.reserve)));
    const std::string webAddress = web::AddressText(web::ReadSettings(programFolder, false));
    static_cast<QLabel*>(Control(Ctl::WebAddress))->setText(QString::fromStdString(webAddress.empty() ? "off" : webAddress));
    auto* size = static_cast<QLineEdit*>(Control(Ctl::StorageSize));
    size->setText(QString::fromStdString(Util::Format("%d", static_cast<int>(budget / kMegabyte))));
    size->setReadOnly(false);

    Fill(Combo(*this, Ctl::Bitrate), kBitrates, RecordingSetting("Encoder/Mpeg.bitrate", kDefaultBitrateKbps),
         " kbit/s");
    // Last in the bitrate list: MJPEG cameras recorded as they send, at their own bitrate.
    QComboBox* bitrate = Combo(*this, Ctl::Bitrate);
    bitrate->addItem(QString::fromUtf8(kCameraBitrate), kCameraBitrateValue);
    if (Config::Value<bool>("USR/Encoder/Mpeg.passThrough", true)) {
        bitrate->setCurrentIndex(bitrate->count() - 1);
        bitrate->setProperty(kShownIndex, bitrate->count() - 1);
    }
    Fill(Combo(*this, Ctl::Fps), kFpsLimits, RecordingSetting("Encoder/Mpeg.maxFps", kDefaultMaxFps), "");
    Fill(Combo(*this, Ctl::Preview), kPreviewRates,
         Config::Value<int>("USR/Application/Preview.period", kDefaultPreviewPeriod), " frames");
    QComboBox* screenAngle = Combo(*this, Ctl::ScreenAngle);
    Fill(screenAngle, kScreenAngles, Config::Value<int>("USR/Application/Rotation.screen", 0), "");
    // Without a display backend the screen keeps its angle whatever the setting says; the
    // setting would only turn the recorded picture.
    screenAngle->setEnabled(platform::CanTurnDisplay());
    if (!platform::CanTurnDisplay()) {
        screenAngle->setItemText(screenAngle->currentIndex(),
                                 screenAngle->currentText() + QString::fromUtf8(" (cannot turn here)"));
    }

    QComboBox* videoAngle = Combo(*this, Ctl::VideoAngle);
    videoAngle->clear();
    const int angle = Config::Value<int>("USR/Application/Rotation.videoAngle", 0);
    const int flip = Config::Value<int>("USR/Application/Rotation.videoFlip", 0);
    int selected = 0; // "0, no flip"
    for (size_t i = 0; i < kVideoAngles.size(); ++i) {
        videoAngle->addItem(QString::fromUtf8(kVideoAngles[i].text));
        if (kVideoAngles[i].angle == angle && kVideoAngles[i].flip == flip) {
            selected = static_cast<int>(i);
        }
    }
    videoAngle->setCurrentIndex(selected);
    videoAngle->setProperty(kShownIndex, selected);

    QComboBox* format = Combo(*this, Ctl::Format);
    format->clear();
    // The stored format, or the one a first start chooses.
    const std::string wanted = RecordingSetting("Application/Camera.format", std::string());
    for (const std::string& text : cameraFormats) {
        format->addItem(QString::fromStdString(text));
    }
    format->setCurrentIndex(cameraFormats.empty() ? -1 : 0);
    for (size_t i = 0; i < cameraFormats.size(); ++i) {
        if (cameraFormats[i] == wanted) {
            format->setCurrentIndex(static_cast<int>(i));
        }
    }
    format->setProperty(kShownIndex, format->currentIndex());
    size->setProperty(kShownIndex, size->text());
    listMode = 0;
    ShowPage(Page::Settings);
}

bool CTavrelDlg::OnSettingsOk()
{
    // Each question: OK keeps that setting's old value and goes on, Cancel stops here with the
    // page open and nothing saved.
    const auto keepOld = [this](const char* text) {
        const MessageAnswer answer =
            ShowMessageBox(this, {text, "Warning", MessageButtons::OkCancel, MessageIcon::Question});
        return answer == MessageAnswer::Ok;
    };

    auto* size = static_cast<QLineEdit*>(Control(Ctl::StorageSize));
    if (size->text() != size->property(kShownIndex).toString()) {
        const std::string sizeText = size->text().trimmed().left(128).toStdString();
        const TypedSize typed = ParseStorageSize(sizeText);
        const uint64_t used = RecordedBytes();
        const uint64_t available = FreeBytes() + used;
        std::string problem = typed.problem;
        if (problem.empty() && typed.bytes && typed.bytes < used) {
            problem = "Storage size of " + sizeText + " MB is smaller than the " + StorageLimits::SizeText(used) +
                      " already recorded";
        } else if (problem.empty() && typed.bytes > available) {
            problem = "Storage size of " + sizeText + " MB is more than the disk can hold (" +
                      StorageLimits::SizeText(available) + ")";
        }
        if (problem.empty()) {
            SetSetting("USR/Application/Output", "maxTotalSize", static_cast<int>(typed.bytes / 1024));
        } else if (!keepOld((problem + ", use old value?").c_str())) {
            return false;
        }
    }

    if (const QComboBox* bitrate = Combo(*this, Ctl::Bitrate); Changed(bitrate) && bitrate->currentIndex() >= 0) {
        // The camera's own keeps the bitrate for cameras that do not send MJPEG.
        const bool camera = bitrate->currentData().toInt() == kCameraBitrateValue;
        SetSetting("USR/Encoder/Mpeg", "passThrough", camera ? 1 : 0);
        if (!camera) {
            SetSetting("USR/Encoder/Mpeg", "bitrate", bitrate->currentData().toInt());
        }
    }
    struct ListSetting {
        int control;
        const char* element;
        const char* attribute;
    };
    for (const ListSetting& list : {ListSetting{Ctl::Fps, "USR/Encoder/Mpeg", "maxFps"},
                                    ListSetting{Ctl::Preview, "USR/Application/Preview", "period"}}) {
        const QComboBox* combo = Combo(*this, list.control);
        if (Changed(combo) && combo->currentIndex() >= 0) {
            SetSetting(list.element, list.attribute, combo->currentData().toInt());
        }
    }
    const int format = Combo(*this, Ctl::Format)->currentIndex();
    if (Changed(Combo(*this, Ctl::Format)) && format >= 0 && format < static_cast<int>(cameraFormats.size())) {
        if (Config* config = Config::GetInstance()) {
            config->SetAttribute("USR/Application/Camera", "format", cameraFormats[format]);
        }
    }
    const QComboBox* screen = Combo(*this, Ctl::ScreenAngle);
    if (Changed(screen) && screen->isEnabled() && screen->currentIndex() >= 0) {
        SetSetting("USR/Application/Rotation", "screen", screen->currentData().toInt());
        if (ScreenNeedsRotation()) {
            QApplication::setOverrideCursor(Qt::WaitCursor);
            ShowPage(Page::None);
            repaint();
            ApplyScreenRotation();
        }
        SetFullScreen(true);
    }
    if (const int video = Combo(*this, Ctl::VideoAngle)->currentIndex(); Changed(Combo(*this, Ctl::VideoAngle)) && video >= 0) {
        SetSetting("USR/Application/Rotation", "videoAngle", kVideoAngles[video].angle);
        SetSetting("USR/Application/Rotation", "videoFlip", kVideoAngles[video].flip);
    }
    if (Config* config = Config::GetInstance()) {
        config->SaveFile(ConfigPath(), "USR");
    }
    listMode = 0;
    ShowPage(previousPage);
    RemoveWaitCursor();
    return true;
}

void CTavrelDlg::OnSettingsCancel()
{
    listMode = 0;
    ShowPage(previousPage);
    RemoveWaitCursor();
}
