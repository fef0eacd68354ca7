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
    // The largest font whose height fits screenHeight * 8 / 143 pixels.
    static DialogUnits ForScreenHeight(int screenHeight);

    const QFont& Font() const { return font; }
    int BaseX() const { return baseX; } // pixels per 4 horizontal units
    int BaseY() const { return baseY; } // pixels per 8 vertical units
    int X(int units) const { return units * baseX / 4; }
    int Y(int units) const { return units * baseY / 8; }
    QRect Map(int x, int y, int width, int height) const;

private:
    QFont font;
    int baseX = 1;
    int baseY = 1;
};
