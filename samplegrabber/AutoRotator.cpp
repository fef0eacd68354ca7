// Picture turning and mirroring, the rotation predicates and the screen orientation operations.
#include "samplegrabber/AutoRotator.h"

#include "platform/Display.h"
#include "samplegrabber/Config.h"
#include "samplegrabber/Report.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace {

const char* const kScreenKey = "USR/Application/Rotation.screen";
const char* const kVideoAngleKey = "USR/Application/Rotation.videoAngle";
const char* const kVideoFlipKey = "USR/Application/Rotation.videoFlip";

constexpr uint8_t kGuardByte = 0x80;
constexpr int kNoInitialOrientation = -1;

// The orientation code found at start-up; none until SaveInitialOrientation ran.
std::atomic<int> initialOrientation{kNoInitialOrientation};

// Keeps full-screen mode from acting on the window-size changes a turn of the display causes.
class RotationInProgress {
public:
    RotationInProgress() { platform::SetRotationInProgress(true); }
    ~RotationInProgress() { platform::SetRotationInProgress(false); }
    RotationInProgress(const RotationInProgress&) = delete;
    RotationInProgress& operator=(const RotationInProgress&) = delete;
};

int Modulo4(long long value) { return static_cast<int>(((value % 4) + 4) % 4); }

} // namespace

int GetAngleValue(int orientationCode)
{
    switch (orientationCode) {
    case platform::DisplayOrientationNormal:
        return 0;
    case platform::DisplayOrientation90:
        return 1;
    case platform::DisplayOrientation180:
        return 2;
    case platform::DisplayOrientation270:
        return 3;
    default:
        REPORT_ASSERT(false);
        return 0;
    }
}

int GetRotationAmount()
{
    const int current = GetAngleValue(platform::GetDisplayOrientation());
    const int videoQuarters = Config::Value<int>(kVideoAngleKey, 0) / 90;
    return Modulo4(static_cast<long long>(current) - videoQuarters - 3);
}

bool VideoNeedsRotation() { return GetRotationAmount() != 0 || Config::Value<int>(kVideoFlipKey, 0) != 0; }

bool VideoSizeSwapped() { return GetRotationAmount() % 2 == 1; }

int ScreenOrientationCode(int screenDegrees)
{
    // The settings page counts degrees from the device's landscape position, the display settings
    // from its natural position: the two differ by a quarter turn.
    switch (screenDegrees) {
    case 0:
        return platform::DisplayOrientation270;
    case 180:
        return platform::DisplayOrientation90;
    case 270:
        return platform::DisplayOrientation180;
    default:
        return platform::DisplayOrientationNormal;
    }
}

bool ScreenNeedsRotation()
{
    return platform::GetDisplayOrientation() != ScreenOrientationCode(Config::Value<int>(kScreenKey, 0));
}

bool ApplyScreenRotation()
{
    const int wanted = ScreenOrientationCode(Config::Value<int>(kScreenKey, 0));
    if (platform::GetDisplayOrientation() == wanted) {
        return false;
    }
    RotationInProgress guard;
    platform::FullScreenWorkArea* fullScreen = platform::GetFullScreenWorkArea();
    if (fullScreen) {
        fullScreen->ApplyCurrentWorkArea();
    }
    platform::ChangeDisplayOrientation(wanted);
    if (fullScreen) {
        fullScreen->ReadCurrentWorkArea();
    }
    return true;
}

void SaveInitialOrientation() { initialOrientation.store(platform::GetDisplayOrientation()); }

void RestoreInitialOrientation()
{
    const int initial = initialOrientation.load();
    if (initial == kNoInitialOrientation) {
        return; // never saved: there is nothing known to go back to
    }
    if (Modulo4(GetAngleValue(platform::GetDisplayOrientation()) - GetAngleValue(initial)) == 0) {
        return;
    }
    RotationInProgress guard;
    platform::ChangeDisplayOrientation(initial);
    if (platform::FullScreenWorkArea* fullScreen = platform::GetFullScreenWorkArea()) {
        fullScreen->ApplyFirstWorkArea();
    }
}

bool AutoRotator::Rotate(AutoRotator& rotator, uint8_t* picture, int width, int height, int bitsPerPixel)
{
    rotator.result = picture;
    if (!REPORT_ASSERT(picture && width > 0 && height > 0 && bitsPerPixel > 0)) {
        return false;
    }
    const int amount = GetRotationAmount();
    const size_t bytesPerPixel = (static_cast<size_t>(bitsPerPixel) + 7) / 8;
    const size_t pictureBytes = static_cast<size_t>(width) * static_cast<size_t>(height) * bytesPerPixel;

    std::vector<uint8_t>& rotBuffer = rotator.rotBuffer;
    rotBuffer.resize(pictureBytes + 2);
    rotBuffer.front() = kGuardByte;
    rotBuffer.back() = kGuardByte;

    if (amount != 0) {
        AutoRotatorDetail::Turn(picture, rotBuffer.data() + 1, width, height, bytesPerPixel, amount);
        rotator.result = rotBuffer.data() + 1;
        REPORT_ASSERT(rotBuffer.front() == 0x80 && rotBuffer.back() == 0x80);
    }
    // The swap follows from the amount just used, so a setting changed meanwhile cannot make the
    // mirror below disagree with the turn above.
    if (amount % 2 == 1) {
        std::swap(width, height);
    }

    const int flip = Config::Value<int>(kVideoFlipKey, 0);
    if (flip == 0) {
        return true;
    }
    rotator.flipBuffer.resize(pictureBytes);
    AutoRotatorDetail::Mirror(rotator.result, rotator.flipBuffer.data(), width, height, bytesPerPixel, flip);
    rotator.result = rotator.flipBuffer.data();
    return true;
}

namespace AutoRotatorDetail {

namespace {

// A pixel of B bytes with byte alignment: the turned picture starts at an odd address.
template <size_t B>
struct Pixel {
    uint8_t bytes[B];
};

// Tiles of kTile x kTile pixels: the source rows of one tile stay in the cache while its
// columns are written out as destination rows.
constexpr int kTile = 32;

// Quarter turns (amount 1 or 3): destination rows are source columns.
template <class P>
void TurnQuarter(const P* src, P* dst, int width, int height, bool clockwise)
{
    for (int yb = 0; yb < height; yb += kTile) {
        const int ye = std::min(height, yb + kTile);
        for (int xb = 0; xb < width; xb += kTile) {
            const int xe = std::min(width, xb + kTile);
            for (int x = xb; x < xe; ++x) {
                const P* column = src + x;
                if (clockwise) {
                    // D(H - 1 - y, x) = S(x, y)
                    P* row = dst + static_cast<size_t>(x) * height + (height - 1);
                    for (int y = yb; y < ye; ++y) {
                        row[-y] = column[static_cast<size_t>(y) * width];
                    }
                } else {
                    // D(y, W - 1 - x) = S(x, y)
                    P* row = dst + static_cast<size_t>(width - 1 - x) * height;
                    for (int y = yb; y < ye; ++y) {
                        row[y] = column[static_cast<size_t>(y) * width];
                    }
                }
            }
        }
    }
}

template <class P>
void TurnTyped(const uint8_t* src, uint8_t* dst, int width, int height, int amount)
{
    const P* s = reinterpret_cast<const P*>(src);
    P* d = reinterpret_cast<P*>(dst);
    if (amount == 2) {
        // D(W - 1 - x, H - 1 - y) = S(x, y): the whole picture in reverse pixel order.
        std::reverse_copy(s, s + static_cast<size_t>(width) * height, d);
    } else {
        TurnQuarter(s, d, width, height, amount == 1);
    }
}

template <class P>
void ReverseRows(const uint8_t* src, uint8_t* dst, int width, int height)
{
    const P* s = reinterpret_cast<const P*>(src);
    P* d = reinterpret_cast<P*>(dst);
    for (int y = 0; y < height; ++y) {
        const size_t row = static_cast<size_t>(y) * width;
        std::reverse_copy(s + row, s + row + width, d + row);
    }
}

void CopyPixel(const uint8_t* src, uint8_t* dst, size_t bytesPerPixel) { std::memcpy(dst, src, bytesPerPixel); }

} // namespace

void Turn(const uint8_t* src, uint8_t* dst, int width, int height, size_t bytesPerPixel, int amount)
{
    if (amount < 1 || amount > 3) {
        return;
    }
    switch (bytesPerPixel) {
    case 1:
        TurnTyped<Pixel<1>>(src, dst, width, height, amount);
        break;
    case 2:
        TurnTyped<Pixel<2>>(src, dst, width, height, amount);
        break;
    case 3:
        TurnTyped<Pixel<3>>(src, dst, width, height, amount);
        break;
    case 4:
        TurnTyped<Pixel<4>>(src, dst, width, height, amount);
        break;
    default:
        TurnReference(src, dst, width, height, bytesPerPixel, amount);
        break;
    }
}

void TurnReference(const uint8_t* src, uint8_t* dst, int width, int height, size_t bytesPerPixel, int amount)
{
    const size_t b = bytesPerPixel;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const uint8_t* s = src + (static_cast<size_t>(y) * width + x) * b;
            size_t d = 0;
            switch (amount) {
            case 1: // D(H - 1 - y, x), rows of H pixels
                d = static_cast<size_t>(x) * height + (height - 1 - y);
                break;
            case 2: // D(W - 1 - x, H - 1 - y), rows of W pixels
                d = static_cast<size_t>(height - 1 - y) * width + (width - 1 - x);
                break;
            case 3: // D(y, W - 1 - x), rows of H pixels
                d = static_cast<size_t>(width - 1 - x) * height + y;
                break;
            default:
                return;
            }
            CopyPixel(s, dst + d * b, b);
        }
    }
}

void Mirror(const uint8_t* src, uint8_t* dst, int width, int height, size_t bytesPerPixel, int flip)
{
    const size_t rowBytes = static_cast<size_t>(width) * bytesPerPixel;
    if (flip != 1) {
        // F(x, H - 1 - y) = R(x, y)
        for (int y = 0; y < height; ++y) {
            std::memcpy(dst + static_cast<size_t>(height - 1 - y) * rowBytes, src + static_cast<size_t>(y) * rowBytes,
                        rowBytes);
        }
        return;
    }
    // F(W - 1 - x, y) = R(x, y)
    switch (bytesPerPixel) {
    case 1:
        ReverseRows<Pixel<1>>(src, dst, width, height);
        break;
    case 2:
        ReverseRows<Pixel<2>>(src, dst, width, height);
        break;
    case 3:
        ReverseRows<Pixel<3>>(src, dst, width, height);
        break;
    case 4:
        ReverseRows<Pixel<4>>(src, dst, width, height);
        break;
    default:
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                CopyPixel(src + static_cast<size_t>(y) * rowBytes + static_cast<size_t>(x) * bytesPerPixel,
                          dst + static_cast<size_t>(y) * rowBytes + static_cast<size_t>(width - 1 - x) * bytesPerPixel,
                          bytesPerPixel);
            }
        }
        break;
    }
}

} // namespace AutoRotatorDetail
