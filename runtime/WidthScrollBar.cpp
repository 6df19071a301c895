/*
 * Gives a horizontal scroll bar its own key handling and a visible focus frame. Keys are mapped to
 * slider actions, which the base class carries out within the bar's range.
 */
#include "runtime/WidthScrollBar.h"

#include <QKeyEvent>
#include <QStyleOptionFocusRect>
#include <QStylePainter>

namespace korvel {

WidthScrollBar::WidthScrollBar(QWidget* parent) : QScrollBar(Qt::Horizontal, parent) {}

void WidthScrollBar::keyPressEvent(QKeyEvent* event) {
    SliderAction action = SliderNoAction;
    switch (event->key()) {
    // Down adds like Right, and Up subtracts like Left, although the bar is horizontal.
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
        // Other keys stay with the base class, which also decides whether the event is accepted.
        QScrollBar::keyPressEvent(event);
        return;
    }
    triggerAction(action);
    event->accept();
}

void WidthScrollBar::paintEvent(QPaintEvent* event) {
    // The bar is painted first, or it would cover the focus frame.
    QScrollBar::paintEvent(event);
    if (!hasFocus()) {
        return;
    }
    QStylePainter painter(this);
    QStyleOptionFocusRect option;
    option.initFrom(this);
    option.backgroundColor = palette().color(QPalette::Window);
    painter.drawPrimitive(QStyle::PE_FrameFocusRect, option);
}

} // namespace korvel
