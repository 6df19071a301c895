#pragma once

#include <QImage>
#include <QWidget>

class QPaintEvent;
class QResizeEvent;

namespace korvel::bench {

// The plainest canvas a drawing program can have: a white backing image, at least the laid-out
// client area and growing with the widget, copied to the screen where exposed.
class PlainCanvas : public QWidget {
public:
    PlainCanvas();

    [[nodiscard]] QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QImage m_image;
};

// The standard controls of Korvel's window, built plainly at the same places on the canvas: two
// group boxes, sixteen push buttons, five radio buttons and a scroll bar.
void addPlainControls(QWidget* canvas);

} // namespace korvel::bench
