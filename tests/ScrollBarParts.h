#pragma once

#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>

namespace korvel {

// Where a part of a scroll bar (an arrow, the track either side of the thumb, the thumb) is now,
// in the scroll bar's own coordinates.
inline QRect scrollBarPart(const QScrollBar* scrollBar, QStyle::SubControl part) {
    QStyleOptionSlider option;
    option.initFrom(scrollBar);
    option.orientation = scrollBar->orientation();
    option.minimum = scrollBar->minimum();
    option.maximum = scrollBar->maximum();
    option.sliderPosition = scrollBar->sliderPosition();
    option.sliderValue = scrollBar->value();
    option.singleStep = scrollBar->singleStep();
    option.pageStep = scrollBar->pageStep();
    option.subControls = QStyle::SC_All;
    return scrollBar->style()->subControlRect(QStyle::CC_ScrollBar, &option, part, scrollBar);
}

} // namespace korvel
