#pragma once

#include <QColor>
#include <QWidget>

namespace korvel {

// A plain rectangle filled with one colour and outlined in the window-text colour. It takes no
// focus and no mouse events.
class Swatch : public QWidget {
    Q_OBJECT

public:
    explicit Swatch(QWidget* parent = nullptr);

    void setFill(QColor fill);
    [[nodiscard]] QColor fill() const { return m_fill; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_fill{Qt::black};
};

} // namespace korvel
