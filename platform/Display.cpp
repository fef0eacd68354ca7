// The display orientation service; the orientation lives in memory unless a backend is installed.
#include "platform/Display.h"

#include <atomic>

namespace platform {

namespace {

// Keeps the angle only: a change is remembered and answered by the next query. It starts in the
// orientation that the default screen setting (0 degrees) asks for, so that a machine whose
// screen cannot turn records the camera picture as it comes and is not "turned" at start.
class StoredDisplay : public DisplayBackend {
public:
    int QueryOrientation() override { return code.load(); }
    bool ChangeOrientation(int newCode) override
    {
        if (!IsValidDisplayOrientation(newCode)) {
            return false;
        }
        code.store(newCode);
        return true;
    }
    void Set(int newCode) { code.store(newCode); }

private:
    std::atomic<int> code{kInitialStoredOrientation};
};

StoredDisplay& Stored()
{
    static StoredDisplay stored;
    return stored;
}

std::atomic<DisplayBackend*> backend{nullptr};
std::atomic<FullScreenWorkArea*> fullScreen{nullptr};
std::atomic<bool> rotationInProgress{false};

DisplayBackend& Backend()
{
    DisplayBackend* installed = backend.load();
    return installed ? *installed : Stored();
}

} // namespace

bool IsValidDisplayOrientation(int code)
{
    return code == DisplayOrientationNormal || code == DisplayOrientation90 || code == DisplayOrientation180 ||
           code == DisplayOrientation270;
}

void SetDisplayBackend(DisplayBackend* newBackend) { backend.store(newBackend); }

bool CanTurnDisplay() { return backend.load() != nullptr; }

int GetDisplayOrientation() { return Backend().QueryOrientation(); }

bool ChangeDisplayOrientation(int code) { return Backend().ChangeOrientation(code); }

void SetStoredDisplayOrientation(int code) { Stored().Set(code); }

bool IsRotationInProgress() { return rotationInProgress.load(); }

void SetRotationInProgress(bool inProgress) { rotationInProgress.store(inProgress); }

void SetFullScreenWorkArea(FullScreenWorkArea* hooks) { fullScreen.store(hooks); }

FullScreenWorkArea* GetFullScreenWorkArea() { return fullScreen.load(); }

} // namespace platform
