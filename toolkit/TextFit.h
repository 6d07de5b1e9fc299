#pragma once
// Whether a control's text fits the room the control gives it. The window's places and sizes
// were made for Chinese captions; English words are longer, so the English window checks each
// text against its room and lets only a text that does not fit take a smaller font.

#include <QString>
#include <vector>

class QWidget;

namespace toolkit {

// One text a control shows (a list shows each of its entries), the width it takes in the
// control's font, and the width the control leaves for it. Nothing for a control without text
// of its own.
struct TextSpace {
    QString text;
    int needed = 0;
    int room = 0;
};
std::vector<TextSpace> TextSpaces(const QWidget* control);

// Smallest size a text is made to fit in, in points: below it a text would be hard to read,
// and the words must be shortened instead.
constexpr double kSmallestPoint = 7.5;

// Each control under root whose text does not fit gets its font made smaller, half a point at
// a time down to kSmallestPoint, until it fits. Places and sizes stay.
void FitTexts(QWidget* root);

}  // namespace toolkit
