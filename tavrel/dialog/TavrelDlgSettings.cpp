// The settings page: the lists and the storage figures from the "USR" settings, the checks and
// questions of OK, the save to config.xml, and the screen turn when the screen angle changes.
#include "tavrel/dialog/TavrelDlg.h"

#include "foundation/Config.h"
#include "foundation/Util.h"
#include "graph/CameraHelper.h"
#include "recording/AutoRotator.h"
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

// Fills the list and selects the entry of value, or the fallback entry's text.
void Fill(QComboBox* combo, std::span<const Choice> choices, int value, const char* fallback)
{
    combo->clear();
    int selected = -1;
    for (size_t i = 0; i < choices.size(); ++i) {
        combo->addItem(QString::fromUtf8(choices[i].text));
        if (choices[i].value == value) {
            selected = static_cast<int>(i);
        }
    }
    combo->setCurrentIndex(selected >= 0 ? selected : combo->findText(QString::fromUtf8(fallback)));
}

void SetSetting(const char* element, const char* attribute, int value)
{
    if (Config* config = Config::GetInstance()) {
        config->SetAttribute(element, attribute, value);
    }
}

QComboBox* Combo(const CTavrelDlg& dlg, int id) { return static_cast<QComboBox*>(dlg.Control(id)); }

} // namespace

void CTavrelDlg::OpenSettings()
{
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

    Fill(Combo(*this, Ctl::Bitrate), kBitrates, Config::Value<int>("USR/Encoder/Mpeg.bitrate", 512), "High");
    // Last in the bitrate list: MJPEG cameras recorded as they send, at their own bitrate.
    Combo(*this, Ctl::Bitrate)->addItem(QString::fromUtf8(kCameraBitrate));
    if (Config::Value<bool>("USR/Encoder/Mpeg.passThrough", true)) {
        Combo(*this, Ctl::Bitrate)->setCurrentIndex(static_cast<int>(kBitrates.size()));
    }
    Fill(Combo(*this, Ctl::Fps), kFpsLimits, Config::Value<int>("USR/Encoder/Mpeg.maxFps", 10), "No limit");
    Fill(Combo(*this, Ctl::Preview), kPreviewRates, Config::Value<int>("USR/Application/Preview.period", 10), "High");
    Fill(Combo(*this, Ctl::ScreenAngle), kScreenAngles, Config::Value<int>("USR/Application/Rotation.screen", 0), "0");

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

    if (cameraFormats.empty()) {
        cameraFormats = GetCameraSettings();
    }
    QComboBox* format = Combo(*this, Ctl::Format);
    format->clear();
    const std::string wanted = Config::Value("USR/Application/Camera.format", "");
    for (const std::string& text : cameraFormats) {
        format->addItem(QString::fromStdString(text));
    }
    format->setCurrentIndex(cameraFormats.empty() ? -1 : 0);
    for (size_t i = 0; i < cameraFormats.size(); ++i) {
        if (cameraFormats[i] == wanted) {
            format->setCurrentIndex(static_cast<int>(i));
        }
    }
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

    const uint64_t used = RecordedBytes();
    const std::string sizeText = static_cast<QLineEdit*>(Control(Ctl::StorageSize))->text().left(128).toStdString();
    const int64_t megabytes = Util::StringUtil::ToInt(sizeText, -1);
    // Counted in 64 bits: a budget beyond what 32 bits hold is too large, never a wrapped one.
    const int64_t wanted = megabytes * static_cast<int64_t>(kMegabyte);
    const bool representable = wanted >= 0 && static_cast<uint64_t>(wanted) <= kLargestBudget;
    const uint64_t available = FreeBytes() + used;
    if (representable && static_cast<uint64_t>(wanted) >= used && available >= static_cast<uint64_t>(wanted)) {
        SetSetting("USR/Application/Output", "maxTotalSize", static_cast<int>(wanted / 1024));
    } else if (representable && available >= static_cast<uint64_t>(wanted)) {
        if (!keepOld("Storage size is too small to store already recorded data, use old value?")) {
            return false;
        }
    } else if (!keepOld("Storage size is too large too fit on disk, use old value?")) {
        return false;
    }

    if (const int bitrate = Combo(*this, Ctl::Bitrate)->currentIndex(); bitrate >= 0) {
        const bool camera = bitrate == static_cast<int>(kBitrates.size());
        SetSetting("USR/Encoder/Mpeg", "passThrough", camera ? 1 : 0);
        if (!camera) {
            SetSetting("USR/Encoder/Mpeg", "bitrate", kBitrates[bitrate].value);
        }
    } else if (!keepOld("Bitrate is incorrect, use old value?")) {
        return false;
    }
    if (const int fps = Combo(*this, Ctl::Fps)->currentIndex(); fps >= 0) {
        SetSetting("USR/Encoder/Mpeg", "maxFps", kFpsLimits[fps].value);
    } else if (!keepOld("FPS limit is incorrect, use old value?")) {
        return false;
    }
    if (const int preview = Combo(*this, Ctl::Preview)->currentIndex(); preview >= 0) {
        SetSetting("USR/Application/Preview", "period", kPreviewRates[preview].value);
    } else if (!keepOld("Preview rate is incorrect, use old value?")) {
        return false;
    }
    const int format = Combo(*this, Ctl::Format)->currentIndex();
    if (format >= 0 && format < static_cast<int>(cameraFormats.size())) {
        if (Config* config = Config::GetInstance()) {
            config->SetAttribute("USR/Application/Camera", "format", cameraFormats[format]);
        }
    }
    const int screen = Combo(*this, Ctl::ScreenAngle)->currentIndex();
    if (screen >= 0 && kScreenAngles[screen].value != Config::Value<int>("USR/Application/Rotation.screen", 0)) {
        SetSetting("USR/Application/Rotation", "screen", kScreenAngles[screen].value);
        if (ScreenNeedsRotation()) {
            QApplication::setOverrideCursor(Qt::WaitCursor);
            ShowPage(Page::None);
            repaint();
            ApplyScreenRotation();
        }
        SetFullScreen(true);
    }
    if (const int video = Combo(*this, Ctl::VideoAngle)->currentIndex(); video >= 0) {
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
