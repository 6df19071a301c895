/*
 * Paints a radio button as separate style calls for ring, caption and focus frame, so that the
 * ring alone can be capped in size; the cap is read afresh on each paint, and setIndicatorLimit
 * asks for one.
 */
#include "runtime/OptionButton.h"

#include <QStyleOptionButton>
#include <QStylePainter>
#include <algorithm>

namespace korvel {

OptionButton::OptionButton(const QString& caption, QWidget* parent)
    : QRadioButton(caption, parent) {}

QRect OptionButton::indicatorRect() const {
    QStyleOptionButton option;
    initStyleOption(&option);
    const QRect styled = style()->subElementRect(QStyle::SE_RadioButtonIndicator, &option, this);
    // With a styled ring of 20 by 20, a height of 17 and a limit of 13, side ends as 13 and the
    // top is (17 - 13) / 2 = 2. A limit of zero or less caps nothing.
    int side = std::min({styled.width(), styled.height(), height()});
    if (m_indicatorLimit > 0) {
        side = std::min(side, m_indicatorLimit);
    }
    return {styled.left(), (height() - side) / 2, side, side};
}

void OptionButton::setIndicatorLimit(int side) {
    m_indicatorLimit = side;
    update();
}

void OptionButton::paintEvent(QPaintEvent* /*event*/) {
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);

    QStyleOptionButton indicator = option;
    indicator.rect = indicatorRect();
    // Bevelled styles (Windows) draw the lower right half of the ring in the light colour,
    // which is the white around it; the mid colour keeps it seen.
    indicator.palette.setColor(QPalette::Light, option.palette.color(QPalette::Mid));
    painter.drawPrimitive(QStyle::PE_IndicatorRadioButton, indicator);

    QStyleOptionButton label = option;
    // Measured from the unshrunk option, so the caption stays put whatever the limit.
    label.rect = style()->subElementRect(QStyle::SE_RadioButtonContents, &option, this);
    painter.drawControl(QStyle::CE_RadioButtonLabel, label);

    if (option.state & QStyle::State_HasFocus) {
        QStyleOptionFocusRect focus;
        // Copies just the common base part, such as state and palette.
        focus.QStyleOption::operator=(option);
        focus.rect = style()->subElementRect(QStyle::SE_RadioButtonFocusRect, &option, this);
        painter.drawPrimitive(QStyle::PE_FrameFocusRect, focus);
    }
}

} // namespace korvel
