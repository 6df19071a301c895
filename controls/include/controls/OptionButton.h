#pragma once

#include <QRadioButton>

namespace korvel {

// A radio button whose indicator always fits inside it. Styles size the indicator for buttons of
// their own height (Fusion's is 14 pixels); an option laid out lower would cut its bottom off,
// more so at fractional scales. The indicator is drawn lower than the button, and its bevel's
// light side is kept from vanishing into the white it is laid out on.
class OptionButton : public QRadioButton {
    Q_OBJECT

public:
    explicit OptionButton(const QString& caption, QWidget* parent = nullptr);

    // Where the style's indicator is drawn, in the button's own coordinates.
    [[nodiscard]] QRectF indicatorRect() const;
    // The largest indicator drawn, so that options of different heights show the same one.
    void setIndicatorLimit(int side);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_indicatorLimit = 0;
};

} // namespace korvel
