/*
 * Measures the texts of a control against the room its style leaves them, and shrinks fonts where
 * they do not fit. TextSpaces lists each text with both widths, Fits compares them, and FitTexts
 * repeats that check after every step down in size. Fonts are never enlarged, so a text that fits
 * is left alone.
 */
#include "TextFit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QStyleOption>
#include <algorithm>

namespace toolkit {
namespace {

// Space between a frame's caption and a control laid over its caption line.
constexpr int kCaptionGap = 2;

int Width(const QWidget* w, const QString& text) {
    return w->fontMetrics().horizontalAdvance(text);
}

int GroupTitleRoom(const QGroupBox* g) {
    QStyleOptionGroupBox opt;
    opt.initFrom(g);
    opt.text = g->title();
    opt.subControls = QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxFrame;
    opt.textAlignment = g->alignment();
    opt.lineWidth = 1;
    const QRect label =
        g->style()->subControlRect(QStyle::CC_GroupBox, &opt, QStyle::SC_GroupBoxLabel, g);
    // The caption runs from its left margin to the same margin short of the right edge, or to
    // the first child that lies on the caption's line.
    int end = g->width() - label.left();
    // With a width of 200 and a caption starting at 8, end is 192 and the room 184; a child on
    // that line at 120 pulls end to 118 and leaves 110.
    for (const QWidget* child : g->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (child->geometry().top() < label.bottom() && child->geometry().left() > label.left())
            end = std::min(end, child->geometry().left() - kCaptionGap);
    }
    return end - label.left();
}

}  // namespace

std::vector<TextSpace> TextSpaces(const QWidget* w) {
    std::vector<TextSpace> out;
    const auto add = [&](const QString& text, int room) {
        if (!text.isEmpty())
            out.push_back({text, Width(w, text), room});
    };
    if (const auto* c = qobject_cast<const QCheckBox*>(w)) {
        QStyleOptionButton opt;
        opt.initFrom(c);
        opt.text = c->text();
        add(c->text(), c->style()->subElementRect(QStyle::SE_CheckBoxContents, &opt, c).width());
    } else if (const auto* b = qobject_cast<const QPushButton*>(w)) {
        QStyleOptionButton opt;
        opt.initFrom(b);
        opt.text = b->text();
        add(b->text(), b->style()->subElementRect(QStyle::SE_PushButtonContents, &opt, b).width());
    } else if (const auto* l = qobject_cast<const QLabel*>(w)) {
        // A wrapping label is left out, as its text may take more lines. A negative indent, Qt's
        // default, counts as 0.
        if (!l->wordWrap())
            add(l->text(), l->contentsRect().width() - 2 * l->margin() - std::max(0, l->indent()));
    } else if (const auto* g = qobject_cast<const QGroupBox*>(w)) {
        add(g->title(), GroupTitleRoom(g));
    } else if (const auto* c = qobject_cast<const QComboBox*>(w)) {
        QStyleOptionComboBox opt;
        opt.initFrom(c);
        opt.editable = c->isEditable();
        const int room =
            c->style()
                ->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, c)
                .width();
        // An editable list's line edit keeps a small margin of its own on both sides.
        const int editMargin = c->isEditable() ? 4 : 0;
        for (int i = 0; i < c->count(); ++i) add(c->itemText(i), room - editMargin);
        // With no entry selected, the typed text is not among the items measured above, so it is
        // added separately.
        if (c->isEditable() && c->currentIndex() < 0)
            add(c->lineEdit()->text(), room - editMargin);
    }
    return out;
}

namespace {
// A control with no texts to measure counts as fitting and keeps its font.
bool Fits(const QWidget* w) {
    const auto spaces = TextSpaces(w);
    return std::all_of(spaces.begin(), spaces.end(),
                       [](const TextSpace& s) { return s.needed <= s.room; });
}
}  // namespace

void FitTexts(QWidget* root) {
    QList<QWidget*> controls = root->findChildren<QWidget*>();
    // findChildren does not return root itself.
    controls.prepend(root);
    for (QWidget* w : controls) {
        // Measured anew each time, as the font changes the text's width and may change the room.
        // From 9 points the steps are 8.5, 8 and 7.5, where it stops even if the text is still too
        // wide. A font sized in pixels reports -1 points and is not touched.
        while (!Fits(w) && w->font().pointSizeF() - 0.5 >= kSmallestPoint) {
            QFont f = w->font();
            f.setPointSizeF(f.pointSizeF() - 0.5);
            w->setFont(f);
        }
    }
}

}  // namespace toolkit
