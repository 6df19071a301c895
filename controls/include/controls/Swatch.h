#pragma once

#include <QColor>
#include <QHash>
#include <QWidget>

namespace korvel {

// A plain rectangle filled with one colour and outlined in the window-text colour. It takes no
// focus and no mouse events.
class Swatch : public QWidget {
    Q_OBJECT

public:
    explicit Swatch(QWidget* parent = nullptr);

    // Screen readers hear the name of the colour it shows, from this table.
    void setColourNames(QHash<QRgb, QString> names);
    void setFill(QColor fill);
    [[nodiscard]] QColor fill() const { return m_fill; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_fill{Qt::black};
    QHash<QRgb, QString> m_colourNames;
};

} // namespace korvel
