#pragma once

#include <QAbstractButton>
#include <QColor>

namespace korvel {

// A square button without a caption whose face shows exactly its colour.
class ColourButton : public QAbstractButton {
    Q_OBJECT

public:
    ColourButton(QColor face, QWidget* parent = nullptr);

    [[nodiscard]] QColor face() const { return m_face; }
    [[nodiscard]] QSize sizeHint() const override { return {17, 17}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_face;
};

} // namespace korvel
