#pragma once

#include <QGroupBox>

namespace korvel {

// A group box whose inside is exactly its background colour. Some styles shade the inside of a
// group box (Fusion draws a translucent panel); this one draws the style's caption and a plain
// one-pixel frame around a background left as it was filled.
class Frame : public QGroupBox {
    Q_OBJECT

public:
    Frame(const QString& title, QWidget* parent = nullptr);

    // Where the style puts the outline and the caption, in the frame's own coordinates.
    [[nodiscard]] QRect outlineRect() const;
    [[nodiscard]] QRect captionRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace korvel
