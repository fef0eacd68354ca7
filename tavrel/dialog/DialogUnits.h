// Dialog units: control rectangles are given in units of the dialog font (a quarter of its
// average character width across, an eighth of its height down). The font is chosen from the
// screen so that the dialog's 155 x 143 units fill the screen's height: on a small car screen
// and on a large one the buttons are a thumb's size, and the relayout absorbs the width left.
//
// Threads: UI thread (fonts).
#pragma once

#include <QFont>
#include <QRect>

class DialogUnits {
public:
    // The largest font whose height fits screenHeight * 8 / 143 pixels; the thumb's height from
    // the screen's height and its reported density (0 when it reports none).
    static DialogUnits ForScreenHeight(int screenHeight, double dotsPerInch = 0);
    // Pixels of a control a thumb hits: 7 mm at the screen's density, counted as at least 140
    // dots per inch (a 2.8-inch 320x240 panel; a 7-inch 800x480 one has 133) because panels and
    // X servers often report a desktop's 96 or nothing, and at most a sixth of the screen's height.
    static int ThumbPixels(int screenHeight, double dotsPerInch);

    const QFont& Font() const { return font; }
    int BaseX() const { return baseX; } // pixels per 4 horizontal units
    int BaseY() const { return baseY; } // pixels per 8 vertical units
    int X(int units) const { return units * baseX / 4; }
    int Y(int units) const { return units * baseY / 8; }
    QRect Map(int x, int y, int width, int height) const;
    int Thumb() const { return thumb; } // pixels, see ThumbPixels
    // Pixels of the frame around the control with the keyboard focus.
    int FocusFrame() const { return FocusFrameForLine(baseY); }
    static int FocusFrameForLine(int lineHeight) { return lineHeight / 6 > 3 ? lineHeight / 6 : 3; }

private:
    QFont font;
    int baseX = 1;
    int baseY = 1;
    int thumb = 1;
};
