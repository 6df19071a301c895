/*
 * Shows one colour and keeps its accessible description in step with it, whether the fill or the
 * name table is set first.
 */
#include "controls/Swatch.h"

#include "Outline.h"

#include <QPainter>

namespace korvel {

Swatch::Swatch(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Qt no longer erases the background, so paintEvent must cover the whole rectangle.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void Swatch::setColourNames(QHash<QRgb, QString> names) {
    m_colourNames = std::move(names);
    // Keys need alpha 0xFF, as in 0xFF000000 for black; a colour not found gives an empty
    // description.
    setAccessibleDescription(m_colourNames.value(m_fill.rgb()));
}

void Swatch::setFill(QColor fill) {
    m_fill = fill;
    setAccessibleDescription(m_colourNames.value(m_fill.rgb()));
    update();
}

void Swatch::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.fillRect(rect(), m_fill);
    drawOutline(painter, QRectF{rect()}, palette().color(QPalette::WindowText));
}

} // namespace korvel
