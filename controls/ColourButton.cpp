#include "controls/ColourButton.h"

#include <QPainter>

namespace korvel {

ColourButton::ColourButton(QColor face, QWidget* parent) : QAbstractButton(parent), m_face(face) {
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_NoMousePropagation);
}

void ColourButton::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    const QRect outer = rect().adjusted(0, 0, -1, -1);
    painter.fillRect(rect(), m_face);

    // A bevel on the edge pixels only, so the face keeps its exact colour. Its light side is
    // white, which on a face as light as the white panel around it would leave that side unseen:
    // there it is grey, still lighter than the dark side.
    constexpr int Lightest = 240;
    const QColor highlight =
        qGray(m_face.rgb()) >= Lightest ? QColor{160, 160, 160} : QColor{255, 255, 255};
    const QColor shadow{64, 64, 64};
    const bool sunken = isDown();
    const QColor light = sunken ? shadow : highlight;
    const QColor dark = sunken ? highlight : shadow;
    const QRectF box{rect()};
    const QRectF line = box.adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(light); // square caps: each line reaches the corners
    painter.drawLine(line.topLeft(), line.topRight());
    painter.drawLine(line.topLeft(), line.bottomLeft());
    painter.setPen(dark);
    painter.drawLine(line.bottomLeft(), line.bottomRight());
    painter.drawLine(line.topRight(), line.bottomRight());

    if (hasFocus()) {
        // Dotted, in whichever of black and white stands out against the face.
        const QColor mark = qGray(m_face.rgb()) < 128 ? Qt::white : Qt::black;
        QPen pen{mark};
        pen.setStyle(Qt::DotLine);
        painter.setPen(pen);
        painter.drawRect(outer.adjusted(3, 3, -3, -3));
    }
}

} // namespace korvel
