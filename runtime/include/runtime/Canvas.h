#pragma once

#include "drawing/WindowRuntime.h"

#include <QImage>
#include <QPointF>
#include <QWidget>
#include <cstdint>

namespace korvel {

inline constexpr float TwipsPerPixel = 15.0F;

// The drawing surface. It keeps its drawing in a backing image that only ever grows, so what was
// drawn survives being covered, minimised and resized. Positions are twips; the pen width is in
// logical pixels. Drawing is aliased: every drawn pixel takes exactly the given colour.
class Canvas : public QWidget {
    Q_OBJECT

public:
    explicit Canvas(QWidget* parent = nullptr);

    [[nodiscard]] Status setPenWidth(std::int16_t width);
    [[nodiscard]] Status plotPoint(float x, float y, Colour colour);
    [[nodiscard]] Status lineTo(float x, float y, Colour colour);
    [[nodiscard]] Status drawLine(float x1, float y1, float x2, float y2, Colour colour);
    [[nodiscard]] Status drawBox(float x1, float y1, float x2, float y2, Colour colour);
    [[nodiscard]] Status drawCircle(float centreX, float centreY, float radius, Colour colour);
    // Leaves the current point where it was.
    [[nodiscard]] Status clear();

    // The window was taken by a modal window while a gesture was held: the gesture ends where the
    // canvas last had the pointer, as if released there. Nothing later draws from a hover.
    void loseGesture();

    // The size the window is laid out for, in logical pixels; none until it is set.
    void setLaidOutSize(QSize size) { m_laidOutSize = size; }
    [[nodiscard]] QSize sizeHint() const override { return m_laidOutSize; }

    // In twips.
    [[nodiscard]] QPointF currentPoint() const { return m_currentPoint; }
    [[nodiscard]] int penWidth() const { return m_penWidth; }
    [[nodiscard]] const QImage& image() const { return m_image; }

signals:
    // Positions in twips. From a press to its release the canvas keeps the pointer, so these
    // positions may lie outside the widget.
    void pointerPressed(float x, float y);
    void pointerMoved(float x, float y);
    void pointerReleased(float x, float y);

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void coverWidget();
    [[nodiscard]] Status canPaint(const char* operation) const;
    [[nodiscard]] double penRadius() const;
    // Where the pen's centre goes, in device pixels of the image, for a position in twips.
    [[nodiscard]] double snapToPen(double value) const;
    [[nodiscard]] QPointF toDevice(float x, float y) const;
    [[nodiscard]] QPointF circleCentreToDevice(float x, float y) const;
    [[nodiscard]] QRect stroke(QPointF from, QPointF to, Colour colour);
    // The event's position in twips, remembered as the last one the canvas received.
    [[nodiscard]] QPointF receive(const QMouseEvent* event);
    // Repaints the device rectangle the last drawing changed.
    void repaintTouched(const QRect& touched);

    QImage m_image;
    QPointF m_currentPoint{0.0, 0.0};
    int m_penWidth = 1;
    // A press reached the canvas and no release has yet.
    bool m_gestureHeld = false;
    QPointF m_lastPosition{0.0, 0.0};
    QSize m_laidOutSize;
};

} // namespace korvel
