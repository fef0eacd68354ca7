// The display orientation service: the current orientation code, a change of it, and the
// rotation-in-progress flag that keeps full-screen mode still while the screen turns. Without a
// real backend the orientation is only kept in memory; a backend for a device that can turn its
// screen implements DisplayBackend and installs itself.
//
// Threads: the orientation is queried from the streaming threads (every picture) and the UI
// thread; it is changed, and the flag set, on the UI thread only. The code and the flag are
// atomics. Installing a backend or full-screen hooks is not synchronised with users: it happens
// at start-up (or in a test) before any streaming thread runs.
#pragma once

namespace platform {

// Display orientation codes of the platform's display settings.
enum DisplayOrientation : int {
    DisplayOrientationNormal = 0, // 0 degrees
    DisplayOrientation90 = 1,
    DisplayOrientation180 = 2,
    DisplayOrientation270 = 4,
};

bool IsValidDisplayOrientation(int code);

// Where the orientation comes from and goes to.
class DisplayBackend {
public:
    virtual ~DisplayBackend() = default;
    // The current orientation code; a query that changes nothing.
    virtual int QueryOrientation() = 0;
    // Turns the display to code and resets the display settings so that the change takes effect
    // now. True when the backend accepted the code.
    virtual bool ChangeOrientation(int code) = 0;
};

// Installs a backend for the whole process; nullptr puts the in-memory store back.
void SetDisplayBackend(DisplayBackend* backend);
// True while a backend is installed: only then does a change of orientation turn a real screen.
bool CanTurnDisplay();

// The current orientation code.
int GetDisplayOrientation();
// A display settings change with reset. The caller does not depend on the answer.
bool ChangeDisplayOrientation(int code);

// Where the in-memory store starts: the code the default screen setting maps to.
constexpr int kInitialStoredOrientation = DisplayOrientation270;

// The in-memory store used when no backend is installed (tests set it to any code, valid or
// not, to see how the callers cope).
void SetStoredDisplayOrientation(int code);

// Set while the display is being turned; full-screen mode ignores its changes meanwhile.
bool IsRotationInProgress();
void SetRotationInProgress(bool inProgress);

// The screen work area that full-screen mode keeps. Full-screen mode installs these hooks when
// it is set up (and removes them when it goes away); without them a turn leaves work areas alone.
class FullScreenWorkArea {
public:
    virtual ~FullScreenWorkArea() = default;
    // Puts the saved normal ("current") work area back into effect.
    virtual void ApplyCurrentWorkArea() = 0;
    // Reads the work area now in effect into the saved normal slot.
    virtual void ReadCurrentWorkArea() = 0;
    // Puts back the work area saved when full-screen mode was first set up.
    virtual void ApplyFirstWorkArea() = 0;
};

void SetFullScreenWorkArea(FullScreenWorkArea* hooks);
// Null while full-screen mode has not been set up.
FullScreenWorkArea* GetFullScreenWorkArea();

} // namespace platform
