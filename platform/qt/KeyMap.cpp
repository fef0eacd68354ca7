// Qt keys to virtual-key codes, as one table.
#include "platform/qt/KeyMap.h"

#include <Qt>

namespace platform::qt {

namespace {
struct KeyRow {
    int qtKey;
    WPARAM virtualKey;
};
// Return and Enter both map to VK_RETURN, and Escape maps to VK_APPLICATION_KEY. A key not listed
// here makes the lookup below return 0.
constexpr KeyRow kKeys[] = {
    {Qt::Key_Return, VK_RETURN}, {Qt::Key_Enter, VK_RETURN}, {Qt::Key_F1, VK_F1},
    {Qt::Key_F2, VK_F2},         {Qt::Key_Left, VK_LEFT},    {Qt::Key_Up, VK_UP},
    {Qt::Key_Right, VK_RIGHT},   {Qt::Key_Down, VK_DOWN},    {Qt::Key_Escape, VK_APPLICATION_KEY},
    {Qt::Key_F3, VK_F3},
};
} // namespace

// A linear scan of the table; the first matching row wins.
WPARAM VirtualKeyFromQtKey(int qtKey)
{
    for (const KeyRow& row : kKeys) {
        if (row.qtKey == qtKey) {
            return row.virtualKey;
        }
    }
    return 0;
}

} // namespace platform::qt
