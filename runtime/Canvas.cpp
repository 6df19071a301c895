#include "runtime/Canvas.h"

#include "Rasteriser.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace korvel {

namespace {

constexpr QRgb Background = 0xFFFFFFFF;

QRgb opaque(Colour colour) {
    return 0xFF000000U | colour;
}

} // namespace

Canvas::Canvas(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("Canvas"));
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_StaticContents);
    setMouseTracking(true);
    coverWidget();
}

Status Canvas::canPaint(const char* operation) const {
    if (m_image.isNull()) {
        return Status::failure(operation, "the canvas has no drawing surface.");
    }
    return Status::success();
}

double Canvas::penRadius() const {
    return m_penWidth * m_image.devicePixelRatio() / 2.0;
}

double Canvas::snapToPen(double value) const {
    // A position names a pixel. The pen is centred on that pixel when its width in device pixels
    // is odd, and on the pixel's lower right corner when it is even, so a dot is exactly as wide
    // as the pen and symmetric.
    const bool odd = std::lround(2.0 * penRadius()) % 2 == 1;
    return odd ? std::floor(value) + 0.5 : std::floor(value + 0.5);
}

QPointF Canvas::toDevice(float x, float y) const {
    const double ratio = m_image.devicePixelRatio();
    return {snapToPen((static_cast<double>(x) / TwipsPerPixel + 0.5) * ratio),
            snapToPen((static_cast<double>(y) / TwipsPerPixel + 0.5) * ratio)};
}

QPointF Canvas::circleCentreToDevice(float x, float y) const {
    // Not snapped: the centre of a circle spanned by two pixels may lie on a pixel's edge, and
    // the outline stays symmetric around it. Whole pixels land where toDevice puts them.
    const double ratio = m_image.devicePixelRatio();
    const double offset = snapToPen(0.5 * ratio) - 0.5 * ratio;
    return {(static_cast<double>(x) / TwipsPerPixel + 0.5) * ratio + offset,
            (static_cast<double>(y) / TwipsPerPixel + 0.5) * ratio + offset};
}

void Canvas::repaintTouched(const QRect& touched) {
    if (touched.isEmpty()) {
        return;
    }
    const qreal ratio = m_image.devicePixelRatio();
    const QRectF logical{QPointF{touched.topLeft()} / ratio, QSizeF{touched.size()} / ratio};
    const QRect area = logical.toAlignedRect().adjusted(-1, -1, 1, 1).intersected(rect());
    if (!area.isEmpty()) {
        update(area);
    }
}

QRect Canvas::stroke(QPointF from, QPointF to, Colour colour) {
    return fillCapsule(m_image, from, to, penRadius(), opaque(colour));
}

Status Canvas::setPenWidth(std::int16_t width) {
    m_penWidth = std::max<int>(width, 1);
    return Status::success();
}

Status Canvas::plotPoint(float x, float y, Colour colour) {
    if (auto status = canPaint("PlotPoint"); !status.ok()) {
        return status;
    }
    const QPointF point = toDevice(x, y);
    repaintTouched(stroke(point, point, colour));
    m_currentPoint = QPointF{x, y};
    return Status::success();
}

Status Canvas::lineTo(float x, float y, Colour colour) {
    if (auto status = canPaint("LineTo"); !status.ok()) {
        return status;
    }
    const QPointF from =
        toDevice(static_cast<float>(m_currentPoint.x()), static_cast<float>(m_currentPoint.y()));
    repaintTouched(stroke(from, toDevice(x, y), colour));
    m_currentPoint = QPointF{x, y};
    return Status::success();
}

Status Canvas::drawLine(float x1, float y1, float x2, float y2, Colour colour) {
    if (auto status = canPaint("DrawLine"); !status.ok()) {
        return status;
    }
    repaintTouched(stroke(toDevice(x1, y1), toDevice(x2, y2), colour));
    m_currentPoint = QPointF{x2, y2};
    return Status::success();
}

Status Canvas::drawBox(float x1, float y1, float x2, float y2, Colour colour) {
    if (auto status = canPaint("DrawBox"); !status.ok()) {
        return status;
    }
    const QPointF first = toDevice(x1, y1);
    const QPointF second = toDevice(x2, y2);
    const std::array corners = {first, QPointF{second.x(), first.y()}, second,
                                QPointF{first.x(), second.y()}};
    QRect touched;
    for (std::size_t i = 0; i < corners.size(); ++i) {
        touched |= stroke(corners.at(i), corners.at((i + 1) % corners.size()), colour);
    }
    repaintTouched(touched);
    m_currentPoint = QPointF{x2, y2};
    return Status::success();
}

Status Canvas::drawCircle(float centreX, float centreY, float radius, Colour colour) {
    if (auto status = canPaint("DrawCircle"); !status.ok()) {
        return status;
    }
    const double outline = static_cast<double>(radius) / TwipsPerPixel * m_image.devicePixelRatio();
    const double half = penRadius();
    repaintTouched(fillRing(m_image, circleCentreToDevice(centreX, centreY), outline - half,
                            outline + half, opaque(colour)));
    m_currentPoint = QPointF{centreX, centreY};
    return Status::success();
}

Status Canvas::clear() {
    if (auto status = canPaint("ClearCanvas"); !status.ok()) {
        return status;
    }
    // The current point stays: a stroke held across a clear goes on from where the pointer was.
    m_image.fill(Background);
    update();
    return Status::success();
}

void Canvas::coverWidget() {
    const qreal ratio = devicePixelRatio();
    const QSize needed = size() * ratio;
    if (!m_image.isNull() && m_image.devicePixelRatio() == ratio &&
        m_image.width() >= needed.width() && m_image.height() >= needed.height()) {
        return;
    }
    // Grow to cover the widget, and never crop: what lies outside the window now comes back
    // when the window grows again.
    QSize kept =
        m_image.isNull() ? QSize{0, 0} : (m_image.deviceIndependentSize() * ratio).toSize();
    const QSize grown = kept.expandedTo(needed).expandedTo(QSize{1, 1});
    QImage image(grown, QImage::Format_RGB32);
    if (image.isNull()) {
        return; // Out of memory: keep drawing on the image we have.
    }
    image.setDevicePixelRatio(ratio);
    image.fill(Background);
    if (!m_image.isNull()) {
        QPainter painter(&image);
        painter.drawImage(QPointF{0.0, 0.0}, m_image);
    }
    m_image = std::move(image);
}

void Canvas::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    if (m_image.isNull()) {
        painter.fillRect(event->rect(), QColor{Background});
        return;
    }
    const qreal ratio = m_image.devicePixelRatio();
    for (const QRect& exposed : event->region()) {
        // A plain rectangle as the clip keeps the copy on the toolkit's fast path; the exposed
        // region around the panels would send it through a slow, threaded fill.
        painter.setClipRect(exposed);
        const QRectF source{QPointF{exposed.topLeft()} * ratio, QSizeF{exposed.size()} * ratio};
        painter.drawImage(QRectF{exposed}, m_image, source);
    }
}

void Canvas::resizeEvent(QResizeEvent* event) {
    coverWidget();
    QWidget::resizeEvent(event);
}

namespace {

// Qt 6.6 and later tell a widget of a new pixel ratio with an event of its own; earlier versions
// only with the change of screen.
bool pixelRatioMayHaveChanged(const QEvent* event) {
#if QT_VERSION >= QT_VERSION_CHECK(6, 6, 0)
    if (event->type() == QEvent::DevicePixelRatioChange) {
        return true;
    }
#endif
    return event->type() == QEvent::ScreenChangeInternal;
}

} // namespace

bool Canvas::event(QEvent* event) {
    if (pixelRatioMayHaveChanged(event)) {
        // A screen with another pixel ratio: redraw the image at the new ratio, so that what is
        // drawn from now on is crisp there.
        coverWidget();
        update();
    }
    return QWidget::event(event);
}

QPointF Canvas::receive(const QMouseEvent* event) {
    m_lastPosition = event->position() * TwipsPerPixel;
    return m_lastPosition;
}

void Canvas::loseGesture() {
    if (!m_gestureHeld) {
        return;
    }
    m_gestureHeld = false;
    emit pointerReleased(static_cast<float>(m_lastPosition.x()),
                         static_cast<float>(m_lastPosition.y()));
}

void Canvas::mousePressEvent(QMouseEvent* event) {
    m_gestureHeld = true;
    const QPointF twips = receive(event);
    emit pointerPressed(static_cast<float>(twips.x()), static_cast<float>(twips.y()));
    event->accept();
}

void Canvas::mouseMoveEvent(QMouseEvent* event) {
    if (m_gestureHeld && event->buttons() == Qt::NoButton) {
        // The release never reached us (another program grabbed the pointer, say): the gesture
        // ended before this move, where the canvas last had the pointer.
        loseGesture();
    }
    const QPointF twips = receive(event);
    emit pointerMoved(static_cast<float>(twips.x()), static_cast<float>(twips.y()));
    event->accept();
}

void Canvas::mouseReleaseEvent(QMouseEvent* event) {
    m_gestureHeld = false;
    const QPointF twips = receive(event);
    emit pointerReleased(static_cast<float>(twips.x()), static_cast<float>(twips.y()));
    event->accept();
}

} // namespace korvel
