#pragma once

#include "drawing/DrawingState.h"
#include "drawing/Palette.h"
#include "drawing/Tools.h"
#include "runtime/QtRuntime.h"

#include <QMainWindow>
#include <QString>
#include <deque>

class QAction;
class QRadioButton;

namespace korvel {

class Canvas;
class ColourButton;
class Frame;
class Swatch;
class WidthScrollBar;

// The program's one window: the canvas, the "Colours" and "Pens and Lines" panels over its
// bottom strip, and the "File" menu. Every handled event runs one operation through dispatch.
class FrmKorvel : public QMainWindow {
    Q_OBJECT

public:
    explicit FrmKorvel(QWidget* parent = nullptr);
    ~FrmKorvel() override;

    [[nodiscard]] const DrawingState& drawingState() const { return m_state; }
    [[nodiscard]] Canvas* canvas() const { return m_canvas; }
    // True once an operation has failed; the program is then ending and runs nothing more.
    [[nodiscard]] bool failed() const { return m_failed; }

    // Runs one operation for a wired event. A failure is shown in a message box; unless it is
    // recoverable, the program then ends with a non-zero exit status.
    template <class Operation> void dispatch(Operation&& operation) {
        if (m_failed) {
            return;
        }
        if (const Status status = operation(); !status.ok()) {
            report(status);
        }
    }

protected:
    bool event(QEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    void buildColourPanel();
    void buildToolPanel();
    // Shrinks the options' and the frames' fonts until their captions fit where laid out.
    void fitCaptions();
    void buildMenu();
    void setFocusOrder();
    void wireEvents();
    void report(const Status& failure);
    void printFinished(const Status& status);

    DrawingState m_state;
    Canvas* m_canvas = nullptr;
    Frame* m_fraColours = nullptr;
    Frame* m_fraPensAndPencils = nullptr;
    Swatch* m_shpColourOne = nullptr;
    std::array<ColourButton*, PaletteSize> m_colourButtons{};
    std::array<QRadioButton*, ToolCount> m_options{}; // in the order of Tools
    WidthScrollBar* m_HScroll1 = nullptr;
    QAction* m_mnuFileClear = nullptr;
    QAction* m_mnuFilePrint = nullptr;
    std::unique_ptr<QtRuntime> m_runtime;
    bool m_failed = false;
    // The messages waiting for the one shown now to close.
    std::deque<QString> m_messages;
};

} // namespace korvel
