#pragma once

#include <QScrollBar>

namespace korvel {

// A horizontal scroll bar whose keys follow the desktop's scroll bar convention: Right, Down and
// Page Down raise the value, Left, Up and Page Up lower it, Home and End go to the ends. Every
// key changes the value by one step of its kind, at once, whatever the tracking setting. Reached
// by the keyboard, it shows the style's focus mark, which scroll bars otherwise go without. It
// draws its arrows, track and thumb itself, where the style places them, so that they read at
// the laid-out 9 pixels in every style.
class WidthScrollBar : public QScrollBar {
    Q_OBJECT

public:
    explicit WidthScrollBar(QWidget* parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
};

} // namespace korvel
