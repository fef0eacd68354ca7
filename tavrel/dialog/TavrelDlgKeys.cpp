// Hardware keys: every key of the dialog passes PreTranslateMessage first. Arrow keys turn with
// the device, F1 and F2 are the soft keys under the screen (OK and Cancel), up and down move the
// recordings list whatever has the focus, and the application key leaves from the main menu.
#include "tavrel/dialog/TavrelDlg.h"

#include "foundation/Config.h"
#include "foundation/Report.h"
#include "platform/qt/KeyMap.h"
#include "tavrel/dialog/Controls.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QListWidget>

#include <algorithm>
#include <array>
#include <utility>

using namespace dialog;

namespace {
// The Qt key a turned arrow goes on as: the window layer maps keys one way only.
constexpr std::array<std::pair<int, uint32_t>, 4> kArrows = {{
    {Qt::Key_Left, platform::VK_LEFT},
    {Qt::Key_Up, platform::VK_UP},
    {Qt::Key_Right, platform::VK_RIGHT},
    {Qt::Key_Down, platform::VK_DOWN},
}};

bool IsArrow(uint32_t key) { return key >= platform::VK_LEFT && key <= platform::VK_DOWN; }
} // namespace

uint32_t VirtualKeyFromQt(int qtKey)
{
    // The same keys as the video window gets from the window layer.
    return static_cast<uint32_t>(platform::qt::VirtualKeyFromQtKey(qtKey));
}

int QtKeyFromVirtual(uint32_t virtualKey)
{
    for (const auto& [qt, key] : kArrows) {
        if (key == virtualKey) {
            return qt;
        }
    }
    return 0;
}

bool CTavrelDlg::PreTranslateMessage(KeyMessage* pMsg)
{
    if (!REPORT_ASSERT(pMsg)) {
        return false;
    }
    if (pMsg->message != platform::WM_KEYDOWN && pMsg->message != platform::WM_KEYUP) {
        return false;
    }
    const bool up = pMsg->message == platform::WM_KEYUP;
    if (pMsg->wParam == platform::VK_APPLICATION_KEY) {
        OnBnClickedExit();
        return true;
    }
    if (IsArrow(pMsg->wParam)) {
        const int keys = Config::Value<int>("USR/Application/Rotation.keys", 0);
        pMsg->wParam = ((pMsg->wParam + keys / 90 - 1) & 3) + platform::VK_LEFT;
    }
    if (pMsg->wParam == platform::VK_F1 && (currentPage & PageBit::Ok)) {
        if (up) {
            OnBnClickedOk();
        }
        return true;
    }
    if (pMsg->wParam == platform::VK_F2 && (currentPage & (PageBit::Ok | PageBit::Cancel))) {
        if (up) {
            OnBnClickedCancel();
        }
        return true;
    }
    if ((pMsg->wParam == platform::VK_UP || pMsg->wParam == platform::VK_DOWN) && currentPage == Page::RecordingsList) {
        if (up) {
            auto* list = static_cast<QListWidget*>(Control(Ctl::RecordingsList));
            const int count = list->count();
            int line = list->currentRow() + (pMsg->wParam == platform::VK_UP ? -1 : 1);
            line = std::max(std::min(line, count - 1), 0);
            if (line >= 0 && line < count) {
                list->setCurrentRow(line);
            }
        }
        return true;
    }
    return false;
}

void CTavrelDlg::ReplayEarlyKeys()
{
    const std::vector<EarlyKey> keys = std::move(earlyKeys);
    earlyKeys.clear();
    for (const EarlyKey& key : keys) {
        QWidget* target = focusWidget() ? focusWidget() : this;
        QKeyEvent event(key.type, key.key, key.modifiers, key.text);
        QApplication::sendEvent(target, &event);
    }
}

bool CTavrelDlg::DefaultKeyHandling(QWidget* target, QKeyEvent* event, uint32_t virtualKey)
{
    // The dialog manager moves between buttons with the arrow keys, so a driver can walk the
    // main menu with the hardware keys alone. Other controls use the arrows themselves.
    if (!IsArrow(virtualKey) || !qobject_cast<QAbstractButton*>(target)) {
        return false;
    }
    if (event->type() == QEvent::KeyPress) {
        focusNextPrevChild(virtualKey == platform::VK_DOWN || virtualKey == platform::VK_RIGHT);
    }
    return true;
}

bool CTavrelDlg::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if ((type == QEvent::FocusIn || type == QEvent::FocusOut) && watched == Control(Ctl::StorageSize)) {
        OnStorageFocusChanged(type == QEvent::FocusIn);
        return false;
    }
    if ((type != QEvent::KeyPress && type != QEvent::KeyRelease) || inMovie || forwardingKey ||
        !watched->isWidgetType()) {
        return false;
    }
    // Only this dialog's keys, and each key once: Qt offers a key that its receiver ignored to
    // the parents too, and those deliveries pass through here again.
    auto* target = static_cast<QWidget*>(watched);
    QWidget* focused = focusWidget() ? focusWidget() : this;
    if (target->window() != this || target != focused) {
        return false;
    }
    auto* keyEvent = static_cast<QKeyEvent*>(event);
    const uint32_t virtualKey = VirtualKeyFromQt(keyEvent->key());
    if (virtualKey == 0) {
        return false;
    }
    // A held key repeats as pairs of release and press: OK, Cancel, Enter and Exit act once
    // however long the key is held. Arrows repeat, to walk a list or the menu.
    if (keyEvent->isAutoRepeat() && !IsArrow(virtualKey)) {
        return true;
    }
    if (!menuShown) {
        earlyKeys.push_back({type, keyEvent->key(), keyEvent->modifiers(), keyEvent->text()});
        return true;
    }
    KeyMessage msg{type == QEvent::KeyPress ? platform::WM_KEYDOWN : platform::WM_KEYUP, virtualKey};
    if (PreTranslateMessage(&msg)) {
        return true;
    }
    if (DefaultKeyHandling(target, keyEvent, msg.wParam)) {
        return true;
    }
    if (msg.wParam != virtualKey) {
        // A turned arrow goes on to its control as the key it became.
        QKeyEvent turned(keyEvent->type(), QtKeyFromVirtual(msg.wParam), keyEvent->modifiers(), QString(),
                         keyEvent->isAutoRepeat());
        forwardingKey = true;
        QApplication::sendEvent(target, &turned);
        forwardingKey = false;
        return true;
    }
    return false;
}
