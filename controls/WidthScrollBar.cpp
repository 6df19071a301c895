/*
 * Turns keys into slider actions and paints the bar from boxes and triangles. A key goes through
 * triggerAction, so it takes the same path as the base class's own steps. Painting asks the style
 * for the place of each part and then works from back to front: track, pressed page, arrows, thumb
 * and focus mark. Colours come from the palette at each paint, so nothing is cached between
 * paints.
 */
#include "controls/WidthScrollBar.h"

#include "Outline.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionFocusRect>
#include <QStyleOptionSlider>
#include <algorithm>

namespace korvel {

WidthScrollBar::WidthScrollBar(QWidget* parent) : QScrollBar(Qt::Horizontal, parent) {}

// The mapping ignores layout direction and modifiers: Right raises the value in a right-to-left
// layout too.
void WidthScrollBar::keyPressEvent(QKeyEvent* event) {
    SliderAction action = SliderNoAction;
    switch (event->key()) {
    case Qt::Key_Right:
    case Qt::Key_Down:
        action = SliderSingleStepAdd;
        break;
    case Qt::Key_Left:
    case Qt::Key_Up:
        action = SliderSingleStepSub;
        break;
    case Qt::Key_PageDown:
        action = SliderPageStepAdd;
        break;
    case Qt::Key_PageUp:
        action = SliderPageStepSub;
        break;
    case Qt::Key_Home:
        action = SliderToMinimum;
        break;
    case Qt::Key_End:
        action = SliderToMaximum;
        break;
    default:
        // Returning here matters: going on would trigger SliderNoAction and accept a key that the
        // base class may have left for the parent.
        QScrollBar::keyPressEvent(event);
        return;
    }
    // The value stays within the range, so a step at either end changes nothing.
    triggerAction(action);
    event->accept();
}

namespace {

void drawBox(QPainter& painter, const QRectF& box, const QColor& fill, const QColor& line) {
    painter.fillRect(box, fill);
    drawOutline(painter, box, line);
}

// A solid triangle pointing left or right, as high as the button allows.
void drawArrow(QPainter& painter, const QRectF& button, bool right, const QColor& colour) {
    // A 9 by 9 button at the origin gives height 5 and width 3: the tip lies at x 6, the base at x
    // 3, from y 2 to 7. A button under 7 high still gets an arrow 3 high.
    const qreal height = std::max(3.0, button.height() - 4.0);
    const qreal width = height / 2.0 + 0.5;
    const QPointF centre = button.center();
    const qreal tip = right ? centre.x() + width / 2.0 : centre.x() - width / 2.0;
    const qreal base = right ? centre.x() - width / 2.0 : centre.x() + width / 2.0;
    QPainterPath arrow;
    arrow.moveTo(tip, centre.y());
    arrow.lineTo(base, centre.y() - height / 2.0);
    arrow.lineTo(base, centre.y() + height / 2.0);
    arrow.closeSubpath();
    painter.save();
    // Smooths the slanted edges only; restore drops the hint, so boxes drawn later keep crisp
    // edges.
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(arrow, colour);
    painter.restore();
}

} // namespace

void WidthScrollBar::paintEvent(QPaintEvent* /*event*/) {
    // Drawn here rather than by the style: styles draw a scroll bar for their own height, and
    // at the laid-out 9 pixels some (Windows) lose the arrows and the track against the white.
    // Where each part lies is still the style's, as are its clicks.
    QStyleOptionSlider option;
    initStyleOption(&option);
    const auto part = [&](QStyle::SubControl control) {
        return QRectF{style()->subControlRect(QStyle::CC_ScrollBar, &option, control, this)};
    };
    const auto pressed = [&](QStyle::SubControl control) {
        return (option.state & QStyle::State_Sunken) && (option.activeSubControls & control);
    };
    const QPalette& colours = palette();
    const QColor line = colours.color(QPalette::Mid);
    const QColor button = colours.color(QPalette::Button);
    // Divides the brightness by 1.08: a button value of 240 gives a track of about 222.
    const QColor track = button.darker(108);
    const QColor down = colours.color(QPalette::Midlight);

    QPainter painter(this);
    drawBox(painter, rect(), track, line);
    for (const QStyle::SubControl page :
         {QStyle::SC_ScrollBarSubPage, QStyle::SC_ScrollBarAddPage}) {
        if (pressed(page)) {
            painter.fillRect(part(page), down);
        }
    }
    for (const QStyle::SubControl arrow :
         {QStyle::SC_ScrollBarSubLine, QStyle::SC_ScrollBarAddLine}) {
        const QRectF area = part(arrow);
        drawBox(painter, area, pressed(arrow) ? down : button, line);
        drawArrow(painter, area, arrow == QStyle::SC_ScrollBarAddLine,
                  colours.color(QPalette::ButtonText));
    }
    const QRectF thumb = part(QStyle::SC_ScrollBarSlider);
    drawBox(painter, thumb,
            pressed(QStyle::SC_ScrollBarSlider) ? down : colours.color(QPalette::Light),
            colours.color(QPalette::Dark));

    if (hasFocus()) {
        QStyleOptionFocusRect focus;
        // Copies the widget's rectangle and state, so the mark goes around the entire bar and the
        // style can tell how focus arrived.
        focus.initFrom(this);
        focus.backgroundColor = colours.color(QPalette::Window);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
    }
}

} // namespace korvel
