#include "controls/OptionButton.h"

#include <QStyleOptionButton>
#include <QStylePainter>
#include <algorithm>

namespace korvel {

OptionButton::OptionButton(const QString& caption, QWidget* parent)
    : QRadioButton(caption, parent) {}

QRectF OptionButton::indicatorRect() const {
    QStyleOptionButton option;
    initStyleOption(&option);
    const QRect styled = style()->subElementRect(QStyle::SE_RadioButtonIndicator, &option, this);
    // A pixel lower than the button, centred in it: half a pixel clear above and below, so that
    // no rounding of a fractional scale cuts the ring.
    int side = std::min({styled.width(), styled.height(), height() - 1});
    if (m_indicatorLimit > 0) {
        side = std::min(side, m_indicatorLimit - 1);
    }
    return {static_cast<qreal>(styled.left()), (height() - side) / 2.0, static_cast<qreal>(side),
            static_cast<qreal>(side)};
}

void OptionButton::setIndicatorLimit(int side) {
    m_indicatorLimit = side;
    update();
}

void OptionButton::paintEvent(QPaintEvent* /*event*/) {
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);

    const QRectF place = indicatorRect();
    QStyleOptionButton indicator = option;
    indicator.rect = QRect{0, 0, static_cast<int>(place.width()), static_cast<int>(place.height())};
    // Bevelled styles (Windows) draw the lower right half of the ring in the light and midlight
    // colours, lost in the white around it; darker ones keep it seen.
    indicator.palette.setColor(QPalette::Light, option.palette.color(QPalette::Dark));
    indicator.palette.setColor(QPalette::Midlight, option.palette.color(QPalette::Mid));
    painter.save();
    painter.translate(place.topLeft());
    painter.drawPrimitive(QStyle::PE_IndicatorRadioButton, indicator);
    painter.restore();

    QStyleOptionButton label = option;
    label.rect = style()->subElementRect(QStyle::SE_RadioButtonContents, &option, this);
    painter.drawControl(QStyle::CE_RadioButtonLabel, label);

    if (option.state & QStyle::State_HasFocus) {
        QStyleOptionFocusRect focus;
        focus.QStyleOption::operator=(option);
        focus.rect = style()->subElementRect(QStyle::SE_RadioButtonFocusRect, &option, this);
        painter.drawPrimitive(QStyle::PE_FrameFocusRect, focus);
    }
}

} // namespace korvel
