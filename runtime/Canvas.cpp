#include "runtime/Canvas.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPen>
#include <QPolygonF>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace korvel {

namespace {

constexpr QRgb Background = 0xFFFFFFFF;
// Largest distance, in pixels, between a circle and the chords that stand in for it.
constexpr double CircleTolerance = 0.1;

QPointF toPixels(float x, float y) {
    return {static_cast<double>(x) / TwipsPerPixel, static_cast<double>(y) / TwipsPerPixel};
}

QPen penFor(Colour colour, int width) {
    QPen pen{QColor{static_cast<QRgb>(colour)}};
    pen.setWidth(width);
    pen.setStyle(Qt::SolidLine);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    return pen;
}

// Liang-Barsky: shortens the segment to the part inside the rectangle; false when none is.
bool clipSegment(QPointF& from, QPointF& to, const QRectF& area) {
    const double dx = to.x() - from.x();
    const double dy = to.y() - from.y();
    double enter = 0.0;
    double leave = 1.0;
    const auto edge = [&](double direction, double distance) {
        if (direction == 0.0) {
            return distance >= 0.0;
        }
        const double t = distance / direction;
        if (direction < 0.0) {
            enter = std::max(enter, t);
        } else {
            leave = std::min(leave, t);
        }
        return enter <= leave;
    };
    if (!edge(-dx, from.x() - area.left()) || !edge(dx, area.right() - from.x()) ||
        !edge(-dy, from.y() - area.top()) || !edge(dy, area.bottom() - from.y())) {
        return false;
    }
    const QPointF start = from;
    if (leave < 1.0) {
        to = start + QPointF{dx * leave, dy * leave};
    }
    if (enter > 0.0) {
        from = start + QPointF{dx * enter, dy * enter};
    }
    return true;
}

QRectF spanned(QPointF a, QPointF b) {
    return QRectF{a, b}.normalized();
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

QRectF Canvas::clipArea() const {
    const double margin = m_penWidth + 2.0;
    return QRectF{QPointF{0.0, 0.0}, m_image.deviceIndependentSize()}.adjusted(-margin, -margin,
                                                                              margin, margin);
}

void Canvas::repaintTouched(const QRectF& touched) {
    const double grow = m_penWidth / 2.0 + 2.0;
    const QRectF bounds = clipArea();
    const QRect area = touched.adjusted(-grow, -grow, grow, grow).intersected(bounds).toAlignedRect();
    const QRect visible = area.intersected(rect());
    if (!visible.isEmpty()) {
        update(visible);
    }
}

Status Canvas::setPenWidth(std::int16_t width) {
    m_penWidth = std::max<int>(width, 1);
    return Status::success();
}

void Canvas::drawClippedLine(QPainter& painter, QPointF from, QPointF to) const {
    if (from == to) {
        if (clipArea().contains(from)) {
            painter.drawPoint(from);
        }
        return;
    }
    if (clipSegment(from, to, clipArea())) {
        painter.drawLine(from, to);
    }
}

void Canvas::drawClippedCircle(QPainter& painter, QPointF centre, double radius) const {
    if (radius <= 0.0) {
        drawClippedLine(painter, centre, centre);
        return;
    }
    const QRectF area = clipArea();
    const auto inside = [&](double angle) {
        return area.contains(centre + QPointF{radius * std::cos(angle), radius * std::sin(angle)});
    };
    // Where the circle crosses the edges of the area, as angles in [0, 2 pi).
    constexpr double fullTurn = 2.0 * std::numbers::pi;
    std::vector<double> crossings;
    const auto addCrossings = [&](double offset, bool vertical) {
        const double ratio = offset / radius;
        if (std::abs(ratio) > 1.0) {
            return;
        }
        const double first = vertical ? std::acos(ratio) : std::asin(ratio);
        const double second = vertical ? -first : std::numbers::pi - first;
        for (double angle : {first, second}) {
            crossings.push_back(std::fmod(angle + fullTurn, fullTurn));
        }
    };
    addCrossings(area.left() - centre.x(), true);
    addCrossings(area.right() - centre.x(), true);
    addCrossings(area.top() - centre.y(), false);
    addCrossings(area.bottom() - centre.y(), false);
    std::sort(crossings.begin(), crossings.end());

    std::vector<std::pair<double, double>> arcs;
    if (crossings.empty()) {
        if (inside(0.0)) {
            arcs.emplace_back(0.0, fullTurn);
        }
    } else {
        crossings.push_back(crossings.front() + fullTurn);
        for (std::size_t i = 0; i + 1 < crossings.size(); ++i) {
            const double from = crossings[i];
            const double to = crossings[i + 1];
            if (to > from && inside((from + to) / 2.0)) {
                arcs.emplace_back(from, to);
            }
        }
    }

    const double step = radius > CircleTolerance * 2.0
                            ? std::min(2.0 * std::acos(1.0 - CircleTolerance / radius),
                                       std::numbers::pi / 8.0)
                            : std::numbers::pi / 4.0;
    QPolygonF chords;
    for (const auto& [from, to] : arcs) {
        const auto count = static_cast<int>(std::ceil((to - from) / step));
        chords.clear();
        chords.reserve(count + 1);
        for (int i = 0; i <= count; ++i) {
            const double angle = i == count ? to : from + (to - from) * i / count;
            chords.append(centre + QPointF{radius * std::cos(angle), radius * std::sin(angle)});
        }
        painter.drawPolyline(chords);
    }
}

Status Canvas::plotPoint(float x, float y, Colour colour) {
    if (auto status = canPaint("PlotPoint"); !status.ok()) {
        return status;
    }
    const QPointF point = toPixels(x, y);
    QPainter painter(&m_image);
    painter.setPen(penFor(colour, m_penWidth));
    drawClippedLine(painter, point, point);
    m_currentPoint = QPointF{x, y};
    repaintTouched(spanned(point, point));
    return Status::success();
}

Status Canvas::lineTo(float x, float y, Colour colour) {
    if (auto status = canPaint("LineTo"); !status.ok()) {
        return status;
    }
    const QPointF from = toPixels(static_cast<float>(m_currentPoint.x()),
                                  static_cast<float>(m_currentPoint.y()));
    const QPointF to = toPixels(x, y);
    QPainter painter(&m_image);
    painter.setPen(penFor(colour, m_penWidth));
    drawClippedLine(painter, from, to);
    m_currentPoint = QPointF{x, y};
    repaintTouched(spanned(from, to));
    return Status::success();
}

Status Canvas::drawLine(float x1, float y1, float x2, float y2, Colour colour) {
    if (auto status = canPaint("DrawLine"); !status.ok()) {
        return status;
    }
    const QPointF from = toPixels(x1, y1);
    const QPointF to = toPixels(x2, y2);
    QPainter painter(&m_image);
    painter.setPen(penFor(colour, m_penWidth));
    drawClippedLine(painter, from, to);
    m_currentPoint = QPointF{x2, y2};
    repaintTouched(spanned(from, to));
    return Status::success();
}

Status Canvas::drawBox(float x1, float y1, float x2, float y2, Colour colour) {
    if (auto status = canPaint("DrawBox"); !status.ok()) {
        return status;
    }
    const QPointF first = toPixels(x1, y1);
    const QPointF second = toPixels(x2, y2);
    const std::array corners = {first, QPointF{second.x(), first.y()}, second,
                                QPointF{first.x(), second.y()}};
    QPainter painter(&m_image);
    painter.setPen(penFor(colour, m_penWidth));
    for (std::size_t i = 0; i < corners.size(); ++i) {
        drawClippedLine(painter, corners[i], corners[(i + 1) % corners.size()]);
    }
    m_currentPoint = QPointF{x2, y2};
    repaintTouched(spanned(first, second));
    return Status::success();
}

Status Canvas::drawCircle(float centreX, float centreY, float radius, Colour colour) {
    if (auto status = canPaint("DrawCircle"); !status.ok()) {
        return status;
    }
    const QPointF centre = toPixels(centreX, centreY);
    const double radiusInPixels = static_cast<double>(radius) / TwipsPerPixel;
    QPainter painter(&m_image);
    painter.setPen(penFor(colour, m_penWidth));
    drawClippedCircle(painter, centre, radiusInPixels);
    m_currentPoint = QPointF{centreX, centreY};
    const QPointF reach{radiusInPixels, radiusInPixels};
    repaintTouched(QRectF{centre - reach, centre + reach});
    return Status::success();
}

Status Canvas::clear() {
    if (auto status = canPaint("ClearCanvas"); !status.ok()) {
        return status;
    }
    m_image.fill(Background);
    m_currentPoint = QPointF{0.0, 0.0};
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
    QSize kept = m_image.isNull() ? QSize{0, 0} : (m_image.deviceIndependentSize() * ratio).toSize();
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
        const QRectF source{QPointF{exposed.topLeft()} * ratio, QSizeF{exposed.size()} * ratio};
        painter.drawImage(QRectF{exposed}, m_image, source);
    }
}

void Canvas::resizeEvent(QResizeEvent* event) {
    coverWidget();
    QWidget::resizeEvent(event);
}

void Canvas::mousePressEvent(QMouseEvent* event) {
    const QPointF twips = event->position() * TwipsPerPixel;
    emit pointerPressed(static_cast<float>(twips.x()), static_cast<float>(twips.y()));
    event->accept();
}

void Canvas::mouseMoveEvent(QMouseEvent* event) {
    const QPointF twips = event->position() * TwipsPerPixel;
    emit pointerMoved(static_cast<float>(twips.x()), static_cast<float>(twips.y()));
    event->accept();
}

void Canvas::mouseReleaseEvent(QMouseEvent* event) {
    const QPointF twips = event->position() * TwipsPerPixel;
    emit pointerReleased(static_cast<float>(twips.x()), static_cast<float>(twips.y()));
    event->accept();
}

} // namespace korvel
