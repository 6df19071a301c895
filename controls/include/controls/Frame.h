#pragma once

#include <QGroupBox>

namespace korvel {

// A group box drawn wholly by the program, the same under every style and toolkit release: a
// one-pixel outline whose top line runs through the middle of the caption, the caption at a
// fixed indent from the left, and an inside left exactly its background colour. Where these lie
// follows from the frame's size and font alone.
class Frame : public QGroupBox {
    Q_OBJECT

public:
    // How far the caption stands in from the frame's left edge, and the room the outline leaves
    // clear on either side of it.
    static constexpr int CaptionIndent = 8;
    static constexpr int CaptionGap = 2;

    Frame(const QString& title, QWidget* parent = nullptr);

    // Where the outline and the caption lie, in the frame's own coordinates.
    [[nodiscard]] QRect outlineRect() const;
    [[nodiscard]] QRect captionRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace korvel
