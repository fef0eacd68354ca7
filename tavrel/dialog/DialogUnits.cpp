// Choosing the dialog font and its base units.
#include "tavrel/dialog/DialogUnits.h"

#include "tavrel/dialog/Controls.h"

#include <QFontMetrics>

#include <algorithm>
#include <cmath>

int DialogUnits::ThumbPixels(int screenHeight, double dotsPerInch)
{
    constexpr double kThumbMillimetres = 7.0;
    constexpr double kLeastDotsPerInch = 140.0;
    const double density = std::max(dotsPerInch, kLeastDotsPerInch);
    const int pixels = static_cast<int>(std::ceil(kThumbMillimetres * density / 25.4));
    return std::max(1, std::min(pixels, screenHeight / 6));
}

DialogUnits DialogUnits::ForScreenHeight(int screenHeight, double dotsPerInch)
{
    const int wantedBaseY = std::max(8, screenHeight * 8 / dialog::kDialogHeightUnits);
    DialogUnits units;
    QFont font("DejaVu Sans");
    font.setStyleHint(QFont::SansSerif);
    // Heights grow with the pixel size: the first size that fits, from the top, is the largest.
    for (int pixels = wantedBaseY; pixels >= 6; --pixels) {
        font.setPixelSize(pixels);
        if (QFontMetrics(font).height() <= wantedBaseY) {
            break;
        }
    }
    const QFontMetrics metrics(font);
    units.font = font;
    units.baseY = std::max(1, metrics.height());
    // The average width of the letters, rounded, as the dialog manager measures it.
    const int letters = metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    units.baseX = std::max(1, (letters / 26 + 1) / 2);
    units.thumb = ThumbPixels(screenHeight, dotsPerInch);
    return units;
}

QRect DialogUnits::Map(int x, int y, int width, int height) const
{
    const int left = X(x);
    const int top = Y(y);
    return QRect(left, top, X(x + width) - left, Y(y + height) - top);
}
