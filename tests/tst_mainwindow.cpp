// The main window as a user meets it: its layout, and every handled event through real input.
#include "DarkPalette.h"
#include "ScrollBarParts.h"
#include "TestMain.h"
#include "WindowTesting.h"
#include "controls/ColourButton.h"
#include "controls/Swatch.h"
#include "drawing/Palette.h"
#include "mainwindow/Application.h"
#include "mainwindow/FrmKorvel.h"
#include "mainwindow/Layout.h"
#include "runtime/Canvas.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QGroupBox>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyleFactory>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <QWindow>

using namespace korvel;

namespace {

// Positions in DrawingState and in direct Canvas calls are in twips; mouse positions, widget
// geometry and image coordinates are in pixels. Multiplying by T goes from the second to the
// first.
constexpr float T = TwipsPerPixel;

// Pixels read from an opaque image carry alpha 0xFF, while the colours here are plain 0xRRGGBB
// values. Blue, 0x0000FF, becomes 0xFF0000FF and can then be compared directly.
QRgb opaque(Colour colour) {
    return 0xFF000000U | colour;
}

// Closes the next message box, and records its text.
class MessageBoxCloser : public QObject {
public:
    // Polling starts at construction, so the object must exist before the call that opens the box:
    // that call blocks until the box is closed, and only the timer still runs inside the box's
    // event loop.
    MessageBoxCloser() {
        connect(&m_timer, &QTimer::timeout, this, [this] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                text = box->text();
                box->done(0);
                // Stopping here limits the object to one box. A second box would stay open and
                // hold up the test, which shows that it was not expected.
                m_timer.stop();
            }
        });
        m_timer.start(20);
    }
    // Stays empty until a box has been closed, so a test that compares it also proves that a box
    // appeared.
    QString text;

private:
    QTimer m_timer;
};

} // namespace

// Drives a real FrmKorvel through window-level mouse and key events and reads the outcome from
// DrawingState, from the canvas image and from grabs of the window. Qt Test calls init and cleanup
// around each function and each data row, so no row sees the drawing, tool or width left by the
// one before. Functions run in the order declared.
class TestMainWindow : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void startsAsLaidOut();
    void controls_data();
    void controls();
    void colourButtonFacesAndNames();
    void focusChainFollowsTheTabOrder();
    void tabShowsTheFocusMark();
    void panelsReadUnderADarkScheme_data();
    void panelsReadUnderADarkScheme();
    void clientAreaUnderEveryStyle_data();
    void clientAreaUnderEveryStyle();
    void accessibleNames();
    void toolTips_data();
    void toolTips();
    void widthToolTipFollowsTheValue_data();
    void widthToolTipFollowsTheValue();
    void colourButtonsSelectTheirColour_data();
    void colourButtonsSelectTheirColour();
    void optionsSelectTheirTool_data();
    void optionsSelectTheirTool();
    void arrowKeysSelectWithinTheGroup();
    void sliderStepsAndStopsAtTheEnds();
    void sliderKeys_data();
    void sliderKeys();
    void sliderDragStoresOnRelease();
    void widthReachesTheCanvasOnThePenMove();
    void clearDocumentShortcutFromAnyControl_data();
    void clearDocumentShortcutFromAnyControl();
    void heldClearDocumentShortcutClearsOnce();
    void keyboardOpensTheMenu_data();
    void keyboardOpensTheMenu();
    void menuListsItsTwoItems();
    void noPointerEventsFromPanels_data();
    void noPointerEventsFromPanels();
    void marginsAreCanvas();
    void gestureKeepsThePointerOverAFrame();
    void releaseLostToAMessageBoxEndsTheGesture_data();
    void releaseLostToAMessageBoxEndsTheGesture();
    void drawingIsClippedAroundTheFrames();
    void resizingMovesNothingAndKeepsTheDrawing();
    void recoverableFailureIsShownAndWorkGoesOn();
    // Last: ending the program stops every event loop that starts afterwards.
    void fatalFailureIsShownAndEndsTheProgram();

private:
    // Looks a control up by its object name and type. A missing control ends the run through
    // qFatal, so callers use the result without a null check. Inside this template T is the widget
    // type and hides the file's twips constant.
    template <class T> T* child(const char* name) const {
        auto* found = m_window->findChild<T*>(QString::fromLatin1(name));
        if (found == nullptr) {
            qFatal("no control named %s", name);
        }
        return found;
    }
    // Translates a point in a widget to window coordinates, which both the events sent to the
    // window handle and the images from windowPixels use.
    QPoint inWindow(QWidget* widget, QPoint local) const {
        return widget->mapTo(m_window.get(), local);
    }
    QImage windowPixels() const;
    void press(QWidget* widget, QPoint local, Qt::MouseButton button = Qt::LeftButton);
    void move(QWidget* widget, QPoint local, Qt::MouseButtons buttons = Qt::LeftButton);
    void release(QWidget* widget, QPoint local, Qt::MouseButton button = Qt::LeftButton);
    void drag(QPoint from, QPoint to);
    void clickSlider(QStyle::SubControl part);
    void hoverShowsToolTip(QWidget* widget, const QString& text);

    void openWindow();

    // Owned by the test and replaced for each run. Tests that need another palette or style at
    // construction reset it first and then call openWindow.
    std::unique_ptr<FrmKorvel> m_window;
    // Name of the style in use before the test body ran, so that cleanup can tell whether the test
    // changed it.
    QString m_style;
};

void TestMainWindow::init() {
    m_style = QApplication::style()->name();
    openWindow();
}

// Creates, shows and activates a window, and returns once it can take input. A caller that already
// has a window resets it beforehand; otherwise the new one would be built while the old one still
// existed.
void TestMainWindow::openWindow() {
    m_window = std::make_unique<FrmKorvel>();
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    // Key events and focus checks depend on the window being the active one, and being exposed
    // does not guarantee that.
    m_window->activateWindow();
    QVERIFY(korvel::waitUntilActive(m_window.get()));
}

void TestMainWindow::cleanup() {
    // The window goes before the palette and style are restored, so those changes do not pass
    // through a window that is about to be destroyed.
    m_window.reset();
    // Some tests change the scheme or the style; the next starts from the desktop's own.
    QApplication::setPalette(QPalette{});
    // Setting a style by name builds a new style object, so this is done only when the test left a
    // different one behind.
    if (QApplication::style()->name() != m_style) {
        QApplication::setStyle(m_style);
    }
}

QImage TestMainWindow::windowPixels() const {
    // Pending layout and repaint events are handled first, so the grab shows the state after the
    // last input. The conversion to RGB32 makes the alpha 0xFF, as opaque() expects. Points from
    // inWindow index the image directly, which holds at a device pixel ratio of 1.
    QCoreApplication::processEvents();
    return m_window->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// The event goes to the window handle and not to the widget, so Qt itself picks the receiving
// child. That matters in two ways: a panel lying over the canvas gets the press, and a canvas that
// took the press keeps receiving the moves and the release.
void TestMainWindow::press(QWidget* widget, QPoint local, Qt::MouseButton button) {
    QTest::mousePress(m_window->windowHandle(), button, {}, inWindow(widget, local));
}

// The buttons held during the move are the ones QTest recorded from earlier presses and releases
// on the window, not the caller's argument. A move between press() and release() is therefore a
// drag, and one outside them is hovering.
void TestMainWindow::move(QWidget* widget, QPoint local, Qt::MouseButtons /*buttons*/) {
    QTest::mouseMove(m_window->windowHandle(), inWindow(widget, local));
}

void TestMainWindow::release(QWidget* widget, QPoint local, Qt::MouseButton button) {
    QTest::mouseRelease(m_window->windowHandle(), button, {}, inWindow(widget, local));
}

// A Pen stroke on the canvas, in canvas pixels.
void TestMainWindow::drag(QPoint from, QPoint to) {
    Canvas* canvas = m_window->canvas();
    press(canvas, from);
    const int steps = 8;
    // Eight moves at equal distances: from {100, 200} to {300, 200} they fall at x = 125, 150 and
    // so on to 300. The last one lands on the end point, so the release adds no further distance.
    // With another tool selected, the same events make that tool's gesture.
    for (int i = 1; i <= steps; ++i) {
        move(canvas, from + (to - from) * i / steps);
    }
    release(canvas, to);
}

void TestMainWindow::clickSlider(QStyle::SubControl part) {
    auto* slider = child<QScrollBar>("HScroll1");
    // Where the arrows and the track lie depends on the style and on the thumb's position, so the
    // rectangle is asked for anew at each click. An empty rectangle means that the part was not
    // found, and a click at its centre would prove nothing.
    const QRect area = scrollBarPart(slider, part);
    QVERIFY2(!area.isEmpty(), "slider part not found");
    QTest::mouseClick(slider, Qt::LeftButton, {}, area.center());
}

// Rests the pointer on a control, as a user does, until the toolkit shows its tooltip.
void TestMainWindow::hoverShowsToolTip(QWidget* widget, const QString& text) {
    // A tooltip left from an earlier hover could satisfy the wait below before the new one
    // appears.
    QToolTip::hideText();
    // From the canvas, which has no tooltip: a move to where the pointer already is is dropped.
    move(m_window->canvas(), {10, 10}, Qt::NoButton);
    move(widget, {widget->width() / 2, widget->height() / 2}, Qt::NoButton);
    // The toolkit shows a tooltip only after the pointer has rested for a while, so the check is
    // retried until it holds or times out. The text is compared too, since a visible tooltip may
    // belong to another control.
    QTRY_VERIFY2(QToolTip::isVisible() && QToolTip::text() == text,
                 qPrintable(QStringLiteral("%1 shows no tooltip \"%2\" (shown: %3, \"%4\")")
                                .arg(widget->objectName(), text)
                                .arg(QToolTip::isVisible())
                                .arg(QToolTip::text())));
    QToolTip::hideText();
}

void TestMainWindow::startsAsLaidOut() {
    QCOMPARE(m_window->windowTitle(), QString::fromUtf8(layout::WindowTitle));
    QCOMPARE(m_window->canvas()->size(), QSize(533, 513));
    // bottom() is the last row inside the menu bar, hence the + 1 for the row where the canvas
    // begins.
    QCOMPARE(m_window->canvas()->geometry().top(), m_window->menuBar()->geometry().bottom() + 1);
    const Qt::WindowFlags flags = m_window->windowFlags();
    QVERIFY(flags.testFlag(Qt::Window));
    // Equal minimum and maximum sizes would fix the window's size; it has to remain resizable.
    QVERIFY(m_window->minimumSize() != m_window->maximumSize());
    QVERIFY(m_window->windowState() == Qt::WindowNoState);
    QVERIFY(!m_window->windowIcon().pixmap(32).isNull());

    const DrawingState& state = m_window->drawingState();
    QCOMPARE(state.tool, ToolPen);
    QCOMPARE(state.penWidth, 1);
    QCOMPARE(state.colourIndex, 0);
    QCOMPARE(child<Swatch>("shpColourOne")->fill(), QColor(Qt::black));
    QVERIFY(child<QRadioButton>("optPen")->isChecked());
    QCOMPARE(child<QScrollBar>("HScroll1")->value(), 1);
    // The control named "white" is the black colour button, palette index 0, so focus starts on
    // the colour that is selected at the start.
    QCOMPARE(QApplication::focusWidget(), child<QWidget>("white"));

    // White canvas, and a drag draws in black at once.
    const QImage before = windowPixels();
    // The same point is read before and after. The drag from x = 100 to 300 at y = 200 passes
    // through it halfway.
    const QPoint at = inWindow(m_window->canvas(), {200, 200});
    QCOMPARE(before.pixel(at), opaque(0xFFFFFF));
    drag({100, 200}, {300, 200});
    QCOMPARE(windowPixels().pixel(at), opaque(0x000000));
}

void TestMainWindow::controls_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("parent");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QColor>("background");

    // A default QColor is invalid, and controls() takes that to mean that the background of this
    // control is not checked.
    const QColor none;
    const QColor white(Qt::white);
    const QString canvas = "Canvas";
    QTest::newRow("fraColours") << "fraColours" << canvas << "QGroupBox" << QRect(8, 424, 321, 81)
                                << "Colours" << white;
    // Geometry is relative to the parent named in the row. The swatch at {16, 24} inside
    // "fraColours" at {8, 424} therefore lies at {24, 448} on the canvas.
    QTest::newRow("shpColourOne") << "shpColourOne"
                                  << "fraColours"
                                  << "korvel::Swatch" << QRect(16, 24, 97, 41) << "" << none;
    QTest::newRow("fraPensAndPencils") << "fraPensAndPencils" << canvas << "QGroupBox"
                                       << QRect(344, 424, 177, 81) << "Pens and Lines" << white;
    QTest::newRow("optPen") << "optPen"
                            << "fraPensAndPencils"
                            << "QRadioButton" << QRect(8, 16, 41, 17) << "Pen" << white;
    QTest::newRow("optLine") << "optLine"
                             << "fraPensAndPencils"
                             << "QRadioButton" << QRect(8, 32, 41, 13) << "Line" << white;
    QTest::newRow("optCircle") << "optCircle"
                               << "fraPensAndPencils"
                               << "QRadioButton" << QRect(8, 48, 49, 13) << "Circle" << white;
    QTest::newRow("optRectangle") << "optRectangle"
                                  << "fraPensAndPencils"
                                  << "QRadioButton" << QRect(8, 64, 73, 13) << "Rectangle" << white;
    QTest::newRow("optErase") << "optErase"
                              << "fraPensAndPencils"
                              << "QRadioButton" << QRect(96, 64, 65, 13) << "Eraser" << white;
    QTest::newRow("HScroll1") << "HScroll1"
                              << "fraPensAndPencils"
                              << "QScrollBar" << QRect(56, 19, 113, 9) << "" << none;
}

void TestMainWindow::controls() {
    QFETCH(QString, name);
    QFETCH(QString, parent);
    QFETCH(QString, kind);
    QFETCH(QRect, geometry);
    QFETCH(QString, caption);
    QFETCH(QColor, background);
    auto* widget = child<QWidget>(name.toLatin1().constData());
    // The class name is compared through the meta-object, so it has to include the namespace, as
    // in "korvel::Swatch". A subclass of the named class also passes.
    QVERIFY2(widget->inherits(kind.toLatin1().constData()), widget->metaObject()->className());
    QCOMPARE(widget->parentWidget()->objectName(), parent);
    QCOMPARE(widget->geometry(), geometry);
    // Captions are compared for the frames and the options only; the empty captions of the swatch
    // and the slider are placeholders in the table.
    if (auto* frame = qobject_cast<QGroupBox*>(widget)) {
        QCOMPARE(frame->title(), caption);
        QCOMPARE(frame->focusPolicy(), Qt::NoFocus);
    } else if (auto* option = qobject_cast<QRadioButton*>(widget)) {
        QCOMPARE(option->text(), caption);
    }
    if (background.isValid()) {
        // A palette colour alone paints nothing behind a child widget. Automatic filling has to be
        // on as well for the white to appear.
        QVERIFY(widget->autoFillBackground());
        QCOMPARE(widget->palette().color(widget->backgroundRole()), background);
    }
}

void TestMainWindow::colourButtonFacesAndNames() {
    struct Expected {
        const char* name;
        QPoint position;
        QRgb face;
        const char* accessibleName;
    };
    // The buttons form two rows of eight, 24 pixels apart: x runs from 128 to 296, at y = 24 and y
    // = 48. The object names do not follow the positions or the colours, so each row ties name,
    // place, face and spoken name together.
    const std::array<Expected, 16> buttons{{
        {"white", {128, 24}, 0x000000, "black"},
        {"Command14", {152, 24}, 0x0000FF, "blue"},
        {"Command12", {176, 24}, 0x008000, "green"},
        {"Command15", {200, 24}, 0x008080, "teal"},
        {"Command11", {224, 24}, 0x800000, "maroon"},
        {"Command10", {248, 24}, 0x800080, "purple"},
        {"Command9", {272, 24}, 0x808000, "olive"},
        {"Command2", {296, 24}, 0x000080, "navy"},
        {"Command17", {128, 48}, 0xFFFFFF, "white"},
        {"Command13", {152, 48}, 0xE0E0E0, "light grey"},
        {"Command8", {176, 48}, 0x808080, "dark grey"},
        {"Command6", {200, 48}, 0x00FFFF, "cyan"},
        {"Command5", {224, 48}, 0xFF0000, "red"},
        {"Command4", {248, 48}, 0xFF00FF, "magenta"},
        {"Command3", {272, 48}, 0xFFFF00, "yellow"},
        {"Command7", {296, 48}, 0x00FF00, "lime green"},
    }};
    // One grab serves all sixteen buttons, since nothing in the loop changes the window.
    const QImage pixels = windowPixels();
    for (const Expected& expected : buttons) {
        auto* button = child<ColourButton>(expected.name);
        QCOMPARE(button->parentWidget()->objectName(), QStringLiteral("fraColours"));
        QCOMPARE(button->geometry(), QRect(expected.position, QSize(17, 17)));
        QVERIFY(button->text().isEmpty());
        QCOMPARE(button->accessibleName(), QString::fromLatin1(expected.accessibleName));
        // The face shows its exact colour.
        QCOMPARE(pixels.pixel(inWindow(button, {8, 8})), 0xFF000000U | expected.face);
        // {8, 8} is the centre of the 17 by 17 button and {2, 14} is near its lower left corner.
        // Checking both shows that the colour fills the face and is not just a patch in the
        // middle.
        QCOMPARE(pixels.pixel(inWindow(button, {2, 14})), 0xFF000000U | expected.face);
    }
}

void TestMainWindow::focusChainFollowsTheTabOrder() {
    const QStringList order = {"white",     "Command2",  "Command3",  "Command4",  "Command5",
                               "Command6",  "Command7",  "Command8",  "Command9",  "Command10",
                               "Command11", "Command12", "Command13", "Command14", "Command15",
                               "Command17", "optPen",    "optLine",   "optCircle", "optRectangle",
                               "HScroll1",  "optErase"};
    QWidget* widget = child<QWidget>("white");
    for (const QString& name : order) {
        QCOMPARE(widget->objectName(), name);
        // The chain is a ring that also holds widgets the Tab key skips, such as the frames. The
        // loop advances at least once and then passes over whatever takes no focus or is hidden,
        // so each round lands on the next stop.
        do {
            widget = widget->nextInFocusChain();
        } while (widget->focusPolicy() == Qt::NoFocus || !widget->isVisibleTo(m_window.get()));
    }
    // After the last name the ring has to be back at the first, which shows that there is no stop
    // beyond those listed.
    QCOMPARE(widget->objectName(), order.front());

    // Tab walks that order, whichever option is selected.
    const auto walk = [&](const char* selected) {
        child<QRadioButton>(selected)->setChecked(true);
        child<QWidget>("white")->setFocus();
        QStringList visited;
        for (int i = 0; i < 24; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            visited << QApplication::focusWidget()->objectName();
        }
        return visited;
    };
    // There are 22 stops, so 24 presses from the first give the other 21 and then wrap round to
    // the first three.
    const QStringList expected = order.mid(1) + QStringList{"white", "Command2", "Command3"};
    QCOMPARE(walk("optPen"), expected);
    QCOMPARE(walk("optErase"), expected);
    // Tab passed over the other options without selecting one of them, so the tool is still the
    // one set through setChecked.
    QCOMPARE(m_window->drawingState().tool, ToolEraser);
    // Three steps back from "Command3" go over "Command2" and "white" and wrap to "optErase", the
    // last stop.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("optErase"));

    // A focused colour button shows a focus mark.
    auto* button = child<ColourButton>("Command17");
    // Focus is on "optErase" at this point, so the first picture shows the button without a mark.
    // Any difference in the second comes from the focus.
    const QImage unfocused = button->grab().toImage();
    button->setFocus();
    QVERIFY(button->grab().toImage() != unfocused);
}

void TestMainWindow::tabShowsTheFocusMark() {
    const std::array<const char*, 6> stops{"optPen",       "optLine",  "optCircle",
                                           "optRectangle", "HScroll1", "optErase"};
    // All the pictures are taken before focus reaches one of these controls, while it is still on
    // the colour button where the window starts.
    std::vector<QImage> unfocused;
    for (const char* name : stops) {
        unfocused.push_back(child<QWidget>(name)->grab().toImage());
    }
    // Focus is placed as by a mouse click, because a style may hold back its focus marks until the
    // keyboard is used. The Tab presses that follow have to bring them out. "Command17" is the
    // stop just before "optPen", so the first press lands on the first entry.
    child<QWidget>("Command17")->setFocus(Qt::MouseFocusReason);
    for (std::size_t i = 0; i < stops.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        auto* widget = child<QWidget>(stops.at(i));
        QCOMPARE(QApplication::focusWidget(), widget);
        QVERIFY2(widget->grab().toImage() != unfocused.at(i),
                 qPrintable(QStringLiteral("no focus mark on %1").arg(widget->objectName())));
    }
}

void TestMainWindow::panelsReadUnderADarkScheme_data() {
    QTest::addColumn<bool>("beforeTheWindow");
    QTest::newRow("scheme set before the window opens") << true;
    QTest::newRow("scheme changed while the window is open") << false;
}

void TestMainWindow::panelsReadUnderADarkScheme() {
    QFETCH(bool, beforeTheWindow);
    const QPalette dark = darkPalette();
    if (beforeTheWindow) {
        // The window is destroyed first, so that the new one reads the dark palette while it is
        // being built. The other row changes the palette under an open window, which has to follow
        // it or resist it in the same way.
        m_window.reset();
        QApplication::setPalette(dark);
        openWindow();
    } else {
        QApplication::setPalette(dark);
    }
    const QImage pixels = windowPixels();
    // Returns the lowest grey level within the area, clipped to the widget. For an area wholly
    // outside it returns 255, so a misplaced area fails the check below and does not pass by
    // accident.
    const auto darkest = [&](QWidget* widget, QRect area) {
        int least = 255;
        const QRect inside = area.intersected(widget->rect());
        for (int y = inside.top(); y <= inside.bottom(); ++y) {
            for (int x = inside.left(); x <= inside.right(); ++x) {
                least = std::min(least, qGray(pixels.pixel(inWindow(widget, {x, y}))));
            }
        }
        return least;
    };
    // Captions: the frame titles along the top, and each option's text right of its indicator.
    for (const char* name : {"fraColours", "fraPensAndPencils"}) {
        auto* frame = child<QWidget>(name);
        // On a white panel, dark text brings the minimum close to 0, while the light text of a
        // dark scheme would leave it high. The limit of 96 leaves room for smoothed letters that
        // never reach full black.
        QVERIFY2(darkest(frame, {0, 0, 80, 12}) < 96, name);
    }
    for (auto* option : m_window->findChildren<QRadioButton*>()) {
        // The first 16 pixels are left out because the outline of the indicator is dark too and
        // would pass for text.
        QVERIFY2(darkest(option, {16, 0, option->width() - 16, option->height()}) < 96,
                 qPrintable(option->objectName()));
    }
    // Inside the frames, where no control lies, exactly the laid-out white.
    const QRgb white = opaque(0xFFFFFF);
    QCOMPARE(pixels.pixel(inWindow(child<QWidget>("fraPensAndPencils"), {120, 45})), white);
    QCOMPARE(pixels.pixel(inWindow(child<QWidget>("fraPensAndPencils"), {170, 70})), white);
    QCOMPARE(pixels.pixel(inWindow(child<QWidget>("fraColours"), {8, 40})), white);
    QCOMPARE(pixels.pixel(inWindow(child<QWidget>("fraColours"), {120, 44})), white);
}

void TestMainWindow::clientAreaUnderEveryStyle_data() {
    QTest::addColumn<QString>("style");
    QTest::newRow("Fusion") << "Fusion";
    QTest::newRow("Windows") << "Windows";
}

void TestMainWindow::clientAreaUnderEveryStyle() {
    QFETCH(QString, style);
    // The style is set while no window exists, so the layout is computed under it from the start.
    // The height of the menu bar may differ between styles, and the canvas must keep its 533 by
    // 513 pixels regardless.
    m_window.reset();
    QApplication::setStyle(QStyleFactory::create(style));
    openWindow();
    QCOMPARE(m_window->canvas()->size(), QSize(533, 513));
    QCOMPARE(m_window->canvas()->geometry().top(), m_window->menuBar()->geometry().bottom() + 1);
}

void TestMainWindow::accessibleNames() {
    // Asks for what a screen reader would get. Without an accessible interface it returns
    // "(none)", so the comparison fails with a readable value and no null pointer is used.
    const auto text = [](QWidget* widget, QAccessible::Text kind) {
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
        return accessible != nullptr ? accessible->text(kind) : QStringLiteral("(none)");
    };
    QCOMPARE(text(child<QWidget>("HScroll1"), QAccessible::Name), QStringLiteral("Pen width"));
    auto* swatch = child<QWidget>("shpColourOne");
    QCOMPARE(text(swatch, QAccessible::Name), QStringLiteral("Current colour"));
    QCOMPARE(text(swatch, QAccessible::Description), QStringLiteral("black"));
    // Each colour differs from the one before it, starting from black, so a description that
    // stopped changing is caught at the next step. The last entry returns to black.
    for (const auto& [button, colour] :
         std::initializer_list<std::pair<const char*, const char*>>{{"Command5", "red"},
                                                                    {"Command13", "light grey"},
                                                                    {"Command17", "white"},
                                                                    {"white", "black"}}) {
        QTest::mouseClick(child<ColourButton>(button), Qt::LeftButton);
        QCOMPARE(text(swatch, QAccessible::Description), QString::fromLatin1(colour));
    }
}

void TestMainWindow::toolTips_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("toolTip");
    QTest::addColumn<QString>("accessibleName");
    // The tooltip and the accessible name are separate columns because they can differ: the
    // colours are capitalised only in the tooltip, and the slider's tooltip adds the current width
    // while its name stays "Pen width".
    const std::array<std::array<const char*, 3>, 22> controls{{
        {"white", "Black", "black"},
        {"Command14", "Blue", "blue"},
        {"Command12", "Green", "green"},
        {"Command15", "Teal", "teal"},
        {"Command11", "Maroon", "maroon"},
        {"Command10", "Purple", "purple"},
        {"Command9", "Olive", "olive"},
        {"Command2", "Navy", "navy"},
        {"Command17", "White", "white"},
        {"Command13", "Light grey", "light grey"},
        {"Command8", "Dark grey", "dark grey"},
        {"Command6", "Cyan", "cyan"},
        {"Command5", "Red", "red"},
        {"Command4", "Magenta", "magenta"},
        {"Command3", "Yellow", "yellow"},
        {"Command7", "Lime green", "lime green"},
        {"optPen", "Pen", "Pen"},
        {"optLine", "Line", "Line"},
        {"optCircle", "Circle", "Circle"},
        {"optRectangle", "Rectangle", "Rectangle"},
        {"optErase", "Eraser", "Eraser"},
        {"HScroll1", "Pen width: 1", "Pen width"},
    }};
    for (const auto& [name, toolTip, accessibleName] : controls) {
        QTest::newRow(name) << QString::fromLatin1(name) << QString::fromLatin1(toolTip)
                            << QString::fromLatin1(accessibleName);
    }
}

void TestMainWindow::toolTips() {
    QFETCH(QString, name);
    QFETCH(QString, toolTip);
    QFETCH(QString, accessibleName);
    auto* widget = child<QWidget>(name.toLatin1().constData());
    QCOMPARE(widget->toolTip(), toolTip);
    // The property alone does not show that the tooltip appears, so the pointer is also rested on
    // the control.
    hoverShowsToolTip(widget, toolTip);
    // The name a screen reader gives stays the control's own.
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
    QVERIFY(accessible != nullptr);
    QCOMPARE(accessible->text(QAccessible::Name), accessibleName);
}

void TestMainWindow::widthToolTipFollowsTheValue_data() {
    QTest::addColumn<int>("setTo");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("part");
    QTest::addColumn<int>("width");
    // In setTo and key 0 means that the step is left out, and in part SC_None does. The slider
    // starts at 1 with steps of 2 and pages of 5, hence 3 after Right and 6 after Page Down. "Home
    // from 12" uses two steps, since Home at 1 would change nothing.
    QTest::newRow("set to 12") << 12 << 0 << int(QStyle::SC_None) << 12;
    QTest::newRow("Right") << 0 << int(Qt::Key_Right) << int(QStyle::SC_None) << 3;
    QTest::newRow("Page Down") << 0 << int(Qt::Key_PageDown) << int(QStyle::SC_None) << 6;
    QTest::newRow("End") << 0 << int(Qt::Key_End) << int(QStyle::SC_None) << 30;
    QTest::newRow("Home from 12") << 12 << int(Qt::Key_Home) << int(QStyle::SC_None) << 1;
    QTest::newRow("right arrow clicked") << 0 << 0 << int(QStyle::SC_ScrollBarAddLine) << 3;
    QTest::newRow("track clicked") << 0 << 0 << int(QStyle::SC_ScrollBarAddPage) << 6;
}

void TestMainWindow::widthToolTipFollowsTheValue() {
    QFETCH(int, setTo);
    QFETCH(int, key);
    QFETCH(int, part);
    QFETCH(int, width);
    auto* slider = child<QScrollBar>("HScroll1");
    if (setTo != 0) {
        slider->setValue(setTo);
    }
    if (key != 0) {
        slider->setFocus(Qt::TabFocusReason);
        QTest::keyClick(slider, static_cast<Qt::Key>(key));
    }
    if (part != QStyle::SC_None) {
        clickSlider(static_cast<QStyle::SubControl>(part));
    }
    QCOMPARE(slider->value(), width);
    const QString text = QStringLiteral("Pen width: %1").arg(width);
    QCOMPARE(slider->toolTip(), text);
    hoverShowsToolTip(slider, text);
    // Ties the text to the stored width, so the tooltip cannot show a value that the drawing state
    // does not have.
    QCOMPARE(m_window->drawingState().penWidth, width);
}

void TestMainWindow::colourButtonsSelectTheirColour_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("index");
    // The index is the position in the palette, which is neither the order on screen nor the
    // number in the control's name: "Command14", blue, is 9.
    const std::array<std::pair<const char*, int>, 16> buttons{{
        {"white", 0},
        {"Command2", 1},
        {"Command12", 2},
        {"Command15", 3},
        {"Command11", 4},
        {"Command10", 5},
        {"Command9", 6},
        {"Command13", 7},
        {"Command8", 8},
        {"Command14", 9},
        {"Command7", 10},
        {"Command6", 11},
        {"Command5", 12},
        {"Command4", 13},
        {"Command3", 14},
        {"Command17", 15},
    }};
    for (const auto& [name, index] : buttons) {
        QTest::newRow(name) << QString::fromLatin1(name) << index;
    }
}

void TestMainWindow::colourButtonsSelectTheirColour() {
    QFETCH(QString, name);
    QFETCH(int, index);
    // Start from another colour so that the change shows.
    QTest::mouseClick(child<ColourButton>(index == 12 ? "Command14" : "Command5"), Qt::LeftButton);
    // Index 12 is "Command5" itself, so that row starts from "Command14" and the others start from
    // "Command5".
    QTest::mouseClick(child<ColourButton>(name.toLatin1().constData()), Qt::LeftButton);
    const auto colour = PaletteColour(static_cast<std::int16_t>(index));
    QCOMPARE(m_window->drawingState().colourIndex, index);
    // The colour is followed through each stage: the stored index, the swatch's fill, the swatch
    // as painted and, further down, a stroke on the canvas.
    QCOMPARE(child<Swatch>("shpColourOne")->fill().rgb(), opaque(colour));
    const QImage swatch = windowPixels();
    QCOMPARE(swatch.pixel(inWindow(child<Swatch>("shpColourOne"), {40, 20})), opaque(colour));
    // The next stroke is drawn in it (on black, so that white shows too).
    QVERIFY(m_window->canvas()->setPenWidth(9).ok());
    // The black line is 9 pixels thick around y = 100 and runs from x = 50 to 250, so it lies
    // under the whole of the later stroke from 100 to 200. These direct calls take their own
    // colour and leave the selected one alone. The width returns to 1 before the stroke.
    QVERIFY(m_window->canvas()->drawLine(50 * T, 100 * T, 250 * T, 100 * T, 0x000000).ok());
    QVERIFY(m_window->canvas()->setPenWidth(1).ok());
    drag({100, 100}, {200, 100});
    QCOMPARE(m_window->canvas()->image().pixel(150, 100), opaque(colour));
}

void TestMainWindow::optionsSelectTheirTool_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("tool");
    QTest::newRow("optLine") << "optLine" << int(ToolLine);
    QTest::newRow("optCircle") << "optCircle" << int(ToolCircle);
    QTest::newRow("optRectangle") << "optRectangle" << int(ToolRectangle);
    QTest::newRow("optErase") << "optErase" << int(ToolEraser);
    QTest::newRow("optPen") << "optPen" << int(ToolPen);
}

void TestMainWindow::optionsSelectTheirTool() {
    QFETCH(QString, name);
    QFETCH(int, tool);
    // The Pen is already selected in a new window, so clicking it would show nothing. Selecting
    // the Line first makes the change visible.
    if (name == "optPen") {
        QTest::mouseClick(child<QRadioButton>("optLine"), Qt::LeftButton, {}, {6, 6});
        QCOMPARE(m_window->drawingState().tool, ToolLine);
    }
    auto* option = child<QRadioButton>(name.toLatin1().constData());
    // {6, 6} is near the left end, on the indicator. The text begins further to the right.
    QTest::mouseClick(option, Qt::LeftButton, {}, {6, 6});
    QVERIFY(option->isChecked());
    QCOMPARE(m_window->drawingState().tool, tool);
}

void TestMainWindow::arrowKeysSelectWithinTheGroup() {
    auto* pen = child<QRadioButton>("optPen");
    pen->setFocus();
    // Down goes through the options in the first column. Right then leads from "optRectangle" to
    // "optErase", which is on the same row at x = 96. Each arrow key has to move the focus, check
    // the option and store the tool.
    const std::array<std::tuple<Qt::Key, const char*, int>, 4> steps{
        {{Qt::Key_Down, "optLine", ToolLine},
         {Qt::Key_Down, "optCircle", ToolCircle},
         {Qt::Key_Down, "optRectangle", ToolRectangle},
         {Qt::Key_Right, "optErase", ToolEraser}}};
    for (const auto& [key, name, tool] : steps) {
        QTest::keyClick(QApplication::focusWidget(), key);
        QCOMPARE(QApplication::focusWidget()->objectName(), QString::fromLatin1(name));
        QVERIFY(child<QRadioButton>(name)->isChecked());
        QCOMPARE(m_window->drawingState().tool, tool);
    }
    // Left leads back to the rectangle, so the sideways step works in both directions.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Left);
    QCOMPARE(m_window->drawingState().tool, ToolRectangle);
}

void TestMainWindow::sliderStepsAndStopsAtTheEnds() {
    auto* slider = child<QScrollBar>("HScroll1");
    const auto width = [this] { return m_window->drawingState().penWidth; };
    // From 1 an arrow click adds 2, giving 3, and a track click adds 5, giving 8. Going back gives
    // 6 and then exactly 1, and the last click would give -1 but is held at 1.
    clickSlider(QStyle::SC_ScrollBarAddLine);
    QCOMPARE(slider->value(), 3);
    QCOMPARE(width(), 3);
    clickSlider(QStyle::SC_ScrollBarAddPage);
    QCOMPARE(slider->value(), 8);
    QCOMPARE(width(), 8);
    clickSlider(QStyle::SC_ScrollBarSubLine);
    QCOMPARE(width(), 6);
    clickSlider(QStyle::SC_ScrollBarSubPage);
    QCOMPARE(width(), 1);
    clickSlider(QStyle::SC_ScrollBarSubLine);
    QCOMPARE(slider->value(), 1);
    QCOMPARE(width(), 1);

    // From 29 one arrow click to the right stops at 30.
    slider->setValue(29);
    QCOMPARE(width(), 29);
    // 29 + 2 would be 31, so the step is cut short at the maximum. The next click leaves it at 30.
    clickSlider(QStyle::SC_ScrollBarAddLine);
    QCOMPARE(width(), 30);
    clickSlider(QStyle::SC_ScrollBarAddLine);
    QCOMPARE(slider->value(), 30);
    QCOMPARE(width(), 30);
}

void TestMainWindow::sliderKeys_data() {
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("expected");
    // Seven is far enough from both ends for a full step of 2 or page of 5. The later rows start
    // closer than one step or at the end itself, where the change is cut short or does not happen:
    // 28 + 5 gives 30, and 3 - 5 gives 1.
    const std::initializer_list<std::tuple<const char*, int, Qt::Key, int>> rows{
        {"Right raises by 2", 7, Qt::Key_Right, 9},
        {"Down raises by 2", 7, Qt::Key_Down, 9},
        {"Left lowers by 2", 7, Qt::Key_Left, 5},
        {"Up lowers by 2", 7, Qt::Key_Up, 5},
        {"Page Down raises by 5", 7, Qt::Key_PageDown, 12},
        {"Page Up lowers by 5", 7, Qt::Key_PageUp, 2},
        {"Home goes to 1", 7, Qt::Key_Home, 1},
        {"End goes to 30", 7, Qt::Key_End, 30},
        {"Right stops at 30", 29, Qt::Key_Right, 30},
        {"Down at 30 changes nothing", 30, Qt::Key_Down, 30},
        {"Left stops at 1", 2, Qt::Key_Left, 1},
        {"Up at 1 changes nothing", 1, Qt::Key_Up, 1},
        {"Page Down stops at 30", 28, Qt::Key_PageDown, 30},
        {"Page Up stops at 1", 3, Qt::Key_PageUp, 1},
        {"Home at 1 changes nothing", 1, Qt::Key_Home, 1},
        {"End at 30 changes nothing", 30, Qt::Key_End, 30},
    };
    for (const auto& [name, start, key, expected] : rows) {
        QTest::newRow(name) << start << int(key) << expected;
    }
}

void TestMainWindow::sliderKeys() {
    QFETCH(int, start);
    QFETCH(int, key);
    QFETCH(int, expected);
    auto* slider = child<QScrollBar>("HScroll1");
    slider->setValue(start);
    // Setting the value from code stores the width just as user input does, so the key starts from
    // a known width.
    QCOMPARE(m_window->drawingState().penWidth, start);
    slider->setFocus(Qt::TabFocusReason);
    // Every change of value runs StoreWidth once.
    QSignalSpy changes(slider, &QScrollBar::valueChanged);
    QTest::keyClick(slider, static_cast<Qt::Key>(key));
    QCOMPARE(slider->value(), expected);
    QCOMPARE(m_window->drawingState().penWidth, expected);
    // The spy is attached after the starting value is set, so it counts the key's effect alone. At
    // an end of the range the value stays as it is and no signal is sent.
    QCOMPARE(changes.count(), expected == start ? 0 : 1);
}

void TestMainWindow::sliderDragStoresOnRelease() {
    auto* slider = child<QScrollBar>("HScroll1");
    const QRect thumb = scrollBarPart(slider, QStyle::SC_ScrollBarSlider);
    QTest::mousePress(slider, Qt::LeftButton, {}, thumb.center());
    // A scroll bar moves its thumb only for moves that carry a held left button, so the event is
    // built with that button set and sent straight to the slider.
    QMouseEvent drag(QEvent::MouseMove, QPointF(thumb.center() + QPoint(40, 0)),
                     slider->mapToGlobal(QPointF(thumb.center() + QPoint(40, 0))), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(slider, &drag);
    QVERIFY(slider->sliderPosition() > 1);
    // During the drag the thumb's position runs ahead while the stored width waits. It is taken
    // over when the button is released, which the last two checks confirm.
    QCOMPARE(m_window->drawingState().penWidth, 1);
    QTest::mouseRelease(slider, Qt::LeftButton, {}, thumb.center() + QPoint(40, 0));
    QVERIFY(slider->value() > 1);
    QCOMPARE(m_window->drawingState().penWidth, slider->value());
}

void TestMainWindow::widthReachesTheCanvasOnThePenMove() {
    auto* slider = child<QScrollBar>("HScroll1");
    slider->setFocus();
    QTest::keyClick(slider, Qt::Key_End);
    QCOMPARE(m_window->drawingState().penWidth, 30);
    // The width exists twice: DrawingState holds the one chosen with the slider, and the canvas
    // holds the one it draws with. Choosing a width changes only the first.
    QCOMPARE(m_window->canvas()->penWidth(), 1);
    // A line drawn now still has the old width.
    QTest::mouseClick(child<QRadioButton>("optLine"), Qt::LeftButton, {}, {6, 6});
    drag({50, 50}, {250, 50});
    QCOMPARE(m_window->canvas()->penWidth(), 1);
    // A move with the Pen and no button applies it, drawing nothing.
    QTest::mouseClick(child<QRadioButton>("optPen"), Qt::LeftButton, {}, {6, 6});
    // A copy of a QImage keeps its pixels when the original is painted on later, so the two can be
    // compared after the move.
    const QImage before = m_window->canvas()->image();
    move(m_window->canvas(), {300, 300}, Qt::NoButton);
    QCOMPARE(m_window->canvas()->penWidth(), 30);
    QCOMPARE(m_window->canvas()->image(), before);
}

void TestMainWindow::clearDocumentShortcutFromAnyControl_data() {
    QTest::addColumn<QString>("focused");
    QTest::newRow("colour button") << "Command9";
    QTest::newRow("option") << "optCircle";
    QTest::newRow("slider") << "HScroll1";
}

void TestMainWindow::clearDocumentShortcutFromAnyControl() {
    QFETCH(QString, focused);
    auto* widget = child<QWidget>(focused.toLatin1().constData());
    widget->setFocus();
    QTest::mouseClick(child<ColourButton>("Command5"), Qt::LeftButton);
    // Clicking the colour button may take the focus, so it is given back to the control under test
    // before the shortcut is sent.
    widget->setFocus();
    press(m_window->canvas(), {100, 100});
    move(m_window->canvas(), {150, 120});
    // Copied and not held by reference, because the shortcut is about to act on the live state and
    // the old values are needed for comparison.
    const DrawingState held = m_window->drawingState();
    const int sliderValue = child<QScrollBar>("HScroll1")->value();
    const bool circleChecked = child<QRadioButton>("optCircle")->isChecked();

    QTest::keyClick(widget, Qt::Key_X, Qt::ControlModifier);
    // The stroke was red, so one leftover red pixel would make allGray false. The single white
    // pixel rules out a canvas filled with some other grey.
    QVERIFY(m_window->canvas()->image().allGray() &&
            m_window->canvas()->image().pixel(120, 110) == opaque(0xFFFFFF));
    // The held stroke goes on from where the pointer was.
    QCOMPARE(m_window->canvas()->currentPoint(), QPointF(150 * T, 120 * T));
    const DrawingState& after = m_window->drawingState();
    // Clearing in the middle of a stroke must leave the button counted as held; otherwise the
    // moves that follow would not draw.
    QCOMPARE(after.buttonDown, 1);
    QCOMPARE(after.colourIndex, held.colourIndex);
    QCOMPARE(after.tool, held.tool);
    QCOMPARE(after.penWidth, held.penWidth);
    QCOMPARE(after.pressX, held.pressX);
    QCOMPARE(child<Swatch>("shpColourOne")->fill().rgb(), opaque(0xFF0000));
    QCOMPARE(child<QScrollBar>("HScroll1")->value(), sliderValue);
    QCOMPARE(child<QRadioButton>("optCircle")->isChecked(), circleChecked);
    QCOMPARE(QApplication::focusWidget(), widget);
    QVERIFY(QApplication::activePopupWidget() == nullptr);
    move(m_window->canvas(), {200, 140});
    release(m_window->canvas(), {200, 140});
    const QImage& image = m_window->canvas()->image();
    // Halfway between {150, 120}, where the pointer was when the canvas was cleared, and {200,
    // 140}.
    QCOMPARE(image.pixel(175, 130), opaque(0xFF0000));
    // Follows the straight line from the origin to {200, 140}: x = 100 gives y = 70. A clear that
    // sent the current point back to the origin would have left red there. The loop ends at x =
    // 135, before the continued stroke begins at 150.
    for (int x = 0; x < 140; x += 5) {
        QCOMPARE(image.pixel(x, x * 140 / 200), opaque(0xFFFFFF));
    }
}

void TestMainWindow::menuListsItsTwoItems() {
    const QList<QAction*> menus = m_window->menuBar()->actions();
    QCOMPARE(menus.size(), 1);
    QCOMPARE(menus.front()->text(), QStringLiteral("File"));
    const QList<QAction*> items = menus.front()->menu()->actions();
    QCOMPARE(items.size(), 2);
    QCOMPARE(items.at(0)->objectName(), QStringLiteral("mnuFileClear"));
    QCOMPARE(items.at(0)->text(), QStringLiteral("Clear Document"));
    QCOMPARE(items.at(0)->shortcut(), QKeySequence(QStringLiteral("Ctrl+X")));
    QCOMPARE(items.at(1)->objectName(), QStringLiteral("mnuFilePrint"));
    QCOMPARE(items.at(1)->text(), QStringLiteral("Print"));
    QCOMPARE(items.at(1)->shortcut(), QKeySequence(QStringLiteral("Ctrl+P")));

    // Chosen with the mouse: the canvas is cleared.
    drag({50, 50}, {250, 50});
    QMenu* file = menus.front()->menu();
    // The item is chosen through the open menu and not by triggering the action, so the way a user
    // takes with the mouse is covered.
    QVERIFY(korvel::openMenu(m_window.get(), file));
    korvel::chooseMenuItem(file, items.at(0));
    QTRY_VERIFY(!file->isVisible());
    QCOMPARE(m_window->canvas()->image().pixel(150, 50), opaque(0xFFFFFF));
}

void TestMainWindow::heldClearDocumentShortcutClearsOnce() {
    auto* clear = child<QAction>("mnuFileClear");
    // With automatic repeat on, holding the shortcut would trigger the action again and again. For
    // printing, that would mean repeated print requests.
    QVERIFY(!clear->autoRepeat());
    QVERIFY(!child<QAction>("mnuFilePrint")->autoRepeat());
    drag({50, 50}, {250, 50});
    QCOMPARE(m_window->canvas()->image().pixel(150, 50), opaque(0x000000));
    // A stroke drawn while Ctrl+X is held after its first press stays: the key's repeats do not
    // clear it.
    QWidget* focused = child<QWidget>("Command2");
    focused->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), focused);
    QWindow* handle = m_window->windowHandle();
    // These events enter where the window system's own would, so they pass through the shortcut
    // handling and can carry the repeat flag, which a plain key click does not.
    qt_handleKeyEvent(handle, QEvent::KeyPress, Qt::Key_Control, Qt::NoModifier);
    qt_handleKeyEvent(handle, QEvent::KeyPress, Qt::Key_X, Qt::ControlModifier);
    QCoreApplication::processEvents();
    QCOMPARE(m_window->canvas()->image().pixel(150, 50), opaque(0xFFFFFF));
    drag({50, 80}, {250, 80});
    QCOMPARE(m_window->canvas()->image().pixel(150, 80), opaque(0x000000));
    for (int i = 0; i < 10; ++i) {
        // The final true marks the press as an automatic repeat. There is no release between these
        // presses, just as when a key is held down.
        qt_handleKeyEvent(handle, QEvent::KeyPress, Qt::Key_X, Qt::ControlModifier, {}, true);
    }
    qt_handleKeyEvent(handle, QEvent::KeyRelease, Qt::Key_X, Qt::ControlModifier);
    qt_handleKeyEvent(handle, QEvent::KeyRelease, Qt::Key_Control, Qt::ControlModifier);
    QCoreApplication::processEvents();
    // The second stroke was drawn after the first press had cleared the canvas, so only a repeat
    // could have removed it.
    QCOMPARE(m_window->canvas()->image().pixel(150, 80), opaque(0x000000));
}

void TestMainWindow::keyboardOpensTheMenu_data() {
    QTest::addColumn<bool>("alt");
    QTest::newRow("F10") << false;
    QTest::newRow("Alt, then Down") << true;
}

// F10 opens "File", and so do Alt and then Down where the style navigates the menu bar with Alt;
// Return then chooses its first item. The title stays "File", drawn without a mnemonic.
void TestMainWindow::keyboardOpensTheMenu() {
    QFETCH(bool, alt);
    // On a style without this navigation Alt alone does not activate the menu bar, so the row is
    // skipped and not counted as a failure.
    if (alt && QApplication::style()->styleHint(QStyle::SH_MenuBar_AltKeyNavigation) == 0) {
        QSKIP("the style has no menu-bar navigation with Alt");
    }
    auto* file = child<QMenu>("mnuFile");
    QCOMPARE(file->menuAction()->text(), QStringLiteral("File"));
    // Taken before the menu is touched and compared at the end, so a title left highlighted or
    // underlined would show as a difference.
    const QImage bar = m_window->menuBar()->grab().toImage();
    drag({50, 50}, {250, 50});
    QCOMPARE(m_window->canvas()->image().pixel(150, 50), opaque(0x000000));
    QWidget* focused = child<QWidget>("Command2");
    focused->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), focused);

    // A dot on the stroke, clicked through the compositor where there is one.
    QVERIFY(korvel::clickThroughTheCompositor(m_window->canvas(), {150, 50}));
    if (alt) {
        korvel::holdKey(m_window.get(), Qt::Key_Alt, Qt::AltModifier, 0);
        // Alt only marks the title in the bar. The menu itself opens on Down, while F10 opens it
        // in one step.
        QTRY_COMPARE(m_window->menuBar()->activeAction(), file->menuAction());
        QTest::keyClick(m_window->menuBar(), Qt::Key_Down);
    } else {
        korvel::holdKey(m_window.get(), Qt::Key_F10, Qt::NoModifier, 0);
    }
    QTRY_VERIFY(file->isVisible());
    // It opens on its first item, "Clear Document", which Return chooses.
    QTRY_COMPARE(file->activeAction(), child<QAction>("mnuFileClear"));
    QTest::keyClick(file, Qt::Key_Return);
    QTRY_VERIFY(!file->isVisible());
    QCOMPARE(m_window->canvas()->image().pixel(150, 50), opaque(0xFFFFFF));
    QTRY_VERIFY(m_window->menuBar()->activeAction() == nullptr);
    QCOMPARE(m_window->menuBar()->grab().toImage(), bar);
}

void TestMainWindow::noPointerEventsFromPanels_data() {
    QTest::addColumn<QString>("target");
    QTest::addColumn<QPoint>("local");
    QTest::addColumn<int>("button");
    // Nine points times three buttons give 27 rows. The points cover the frames' captions, the
    // empty space inside them and each kind of control, since a click could slip through to the
    // canvas at any of these.
    const std::array<std::pair<const char*, QPoint>, 9> targets{{
        {"fraColours", {4, 4}},    // its caption
        {"fraColours", {310, 70}}, // inside, between controls
        {"shpColourOne", {20, 20}},
        {"Command9", {8, 8}},
        {"fraPensAndPencils", {170, 6}},
        {"fraPensAndPencils", {150, 50}},
        {"optRectangle", {40, 6}},
        {"optErase", {60, 6}},
        {"HScroll1", {56, 4}},
    }};
    for (const auto& [name, local] : targets) {
        for (const auto button : {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton}) {
            QTest::addRow("%s at %d,%d, button %d", name, local.x(), local.y(), int(button))
                << QString::fromLatin1(name) << local << int(button);
        }
    }
}

void TestMainWindow::noPointerEventsFromPanels() {
    QFETCH(QString, target);
    QFETCH(QPoint, local);
    QFETCH(int, button);
    auto* widget = child<QWidget>(target.toLatin1().constData());
    const auto mouseButton = static_cast<Qt::MouseButton>(button);
    // A move with no button over the panel must not apply the width either.
    child<QScrollBar>("HScroll1")->setValue(7);
    QCOMPARE(m_window->drawingState().penWidth, 7);
    QTest::mouseClick(child<QRadioButton>("optLine"), Qt::LeftButton, {}, {6, 6});
    // The Pen must be the selected tool, because a Pen move without a button is what carries the
    // width to the canvas. With the slider at 7 and the canvas at 1, a stray move would be
    // noticed.
    QTest::mouseClick(child<QRadioButton>("optPen"), Qt::LeftButton, {}, {6, 6});
    QCOMPARE(m_window->canvas()->penWidth(), 1);

    const QImage before = m_window->canvas()->image();
    move(widget, local, Qt::NoButton);
    press(widget, local, mouseButton);
    // The move goes one pixel further because a move to the pointer's present position would be
    // dropped.
    move(widget, local + QPoint(1, 1), mouseButton);
    release(widget, local + QPoint(1, 1), mouseButton);
    move(widget, local, Qt::NoButton);

    const DrawingState& state = m_window->drawingState();
    // Only the gesture and the canvas are checked here. The click may rightly change something
    // else, such as the colour when it falls on a colour button.
    QCOMPARE(state.buttonDown, 0);
    QCOMPARE(state.pressX, 0.0F);
    QCOMPARE(state.releaseX, 0.0F);
    QCOMPARE(m_window->canvas()->penWidth(), 1);
    QCOMPARE(m_window->canvas()->image(), before);
}

void TestMainWindow::marginsAreCanvas() {
    Canvas* canvas = m_window->canvas();
    for (const QPoint& margin :
         {QPoint(3, 460), QPoint(336, 460), QPoint(526, 460), QPoint(200, 509)}) {
        // The right button is used to show that a gesture does not depend on the left one.
        press(canvas, margin, Qt::RightButton);
        QCOMPARE(m_window->drawingState().buttonDown, 1);
        QCOMPARE(m_window->drawingState().pressX, static_cast<float>(margin.x()) * T);
        QCOMPARE(m_window->drawingState().pressY, static_cast<float>(margin.y()) * T);
        release(canvas, margin, Qt::RightButton);
        QCOMPARE(m_window->drawingState().buttonDown, 0);
    }
}

void TestMainWindow::gestureKeepsThePointerOverAFrame() {
    Canvas* canvas = m_window->canvas();
    QTest::mouseClick(child<QRadioButton>("optLine"), Qt::LeftButton, {}, {6, 6});
    press(canvas, {100, 300});
    move(canvas, {100, 440});
    // {92, 40} in the frame is {100, 464} on the canvas, straight below the press at {100, 300},
    // so the expected line is vertical.
    const QPoint overFrame = inWindow(child<QWidget>("fraColours"), {92, 40});
    // The release happens over the frame, but the canvas took the press and so holds the mouse
    // until the button is up. The position it receives is still in its own coordinates.
    QTest::mouseRelease(m_window->windowHandle(), Qt::LeftButton, {}, overFrame);
    const QPoint inCanvas = canvas->mapFrom(m_window.get(), overFrame);
    QCOMPARE(m_window->drawingState().buttonDown, 0);
    QCOMPARE(m_window->drawingState().releaseX, static_cast<float>(inCanvas.x()) * T);
    QCOMPARE(m_window->drawingState().releaseY, static_cast<float>(inCanvas.y()) * T);
    // The line is in the canvas, under the frame.
    QCOMPARE(canvas->image().pixel(inCanvas), opaque(0x000000));
}

void TestMainWindow::releaseLostToAMessageBoxEndsTheGesture_data() {
    QTest::addColumn<QString>("option");
    QTest::newRow("Pen") << "optPen";
    QTest::newRow("Line") << "optLine";
    QTest::newRow("Circle") << "optCircle";
}

void TestMainWindow::releaseLostToAMessageBoxEndsTheGesture() {
    QFETCH(QString, option);
    const QPoint pressed{100, 100};
    const QPoint last{140, 120};
    // Selects the tool, presses and moves once, and leaves the button held. It runs twice, so that
    // both gestures are the same up to the point where they end.
    const auto begin = [&] {
        QTest::mouseClick(child<QRadioButton>(option.toLatin1().constData()), Qt::LeftButton, {},
                          {6, 6});
        press(m_window->canvas(), pressed);
        move(m_window->canvas(), last);
    };

    // What a release at the last position the canvas received draws.
    begin();
    // This ordinary ending supplies the picture to compare with. The canvas is then cleared so
    // that the second gesture starts from white as well.
    release(m_window->canvas(), last);
    const QImage expected = m_window->canvas()->image();
    QVERIFY(m_window->canvas()->clear().ok());

    begin();
    // A message box opens mid-gesture; the button is let go while it is up, so the release goes
    // nowhere near the canvas.
    QTimer::singleShot(50, this, [this] {
        // The release is placed at {130, 115}, away from the last move at {140, 120}. If the
        // canvas did receive it, the stored release position would differ from the one checked
        // below.
        QTest::mouseRelease(m_window->windowHandle(), Qt::LeftButton, {},
                            inWindow(m_window->canvas(), {130, 115}));
        // Closing the box lets dispatch return. Without this the test would wait in the box's
        // event loop.
        if (QWidget* box = QApplication::activeModalWidget()) {
            box->close();
        }
    });
    m_window->dispatch([] {
        return Status::failure("PrintEmptyLine", "No default printer is set up.",
                               Status::Severity::Recoverable);
    });
    // The gesture ended where the canvas last had the pointer.
    QCOMPARE(m_window->drawingState().buttonDown, 0);
    QCOMPARE(m_window->drawingState().releaseX, static_cast<float>(last.x()) * T);
    QCOMPARE(m_window->drawingState().releaseY, static_cast<float>(last.y()) * T);
    // Hovering afterwards draws nothing.
    move(m_window->canvas(), {250, 200}, Qt::NoButton);
    move(m_window->canvas(), {300, 250}, Qt::NoButton);
    QCOMPARE(m_window->drawingState().buttonDown, 0);
    // The pixels equal those of the ordinary release, so the interrupted gesture was completed
    // once, and the hovering added nothing.
    QVERIFY(m_window->canvas()->image() == expected);
}

void TestMainWindow::drawingIsClippedAroundTheFrames() {
    QTest::mouseClick(child<ColourButton>("Command5"), Qt::LeftButton);
    QVERIFY(m_window->canvas()->setPenWidth(3).ok());
    // A red stroke down across "Colours", between the swatch and the buttons, on into the margin
    // below it.
    drag({130, 380}, {130, 510});
    const QImage pixels = windowPixels();
    const QRgb red = opaque(0xFF0000);
    QCOMPARE(pixels.pixel(inWindow(m_window->canvas(), {130, 400})), red);
    QCOMPARE(pixels.pixel(inWindow(m_window->canvas(), {130, 509})), red);
    // The stroke is in the canvas's own image even where the frame hides it. Only the window's
    // picture leaves it out.
    QCOMPARE(m_window->canvas()->image().pixel(130, 450), red);
    auto* frame = child<QWidget>("fraColours");
    for (int y = 0; y < frame->height(); ++y) {
        // The swatch ends at x = 112 in the frame and the buttons begin at 128, so this strip is
        // bare panel. The stroke at canvas x = 130 would fall at x = 122, in the middle of it.
        for (int x = 114; x < 127; ++x) {
            QVERIFY2(
                pixels.pixel(inWindow(frame, {x, y})) != red,
                qPrintable(QStringLiteral("stroke shows over the frame at %1,%2").arg(x).arg(y)));
        }
    }
}

void TestMainWindow::resizingMovesNothingAndKeepsTheDrawing() {
    drag({20, 20}, {520, 400});
    // Only the original area is copied, because the canvas image may be larger after the window
    // has grown.
    const QImage drawing = m_window->canvas()->image().copy(0, 0, 533, 513);
    const QRect colours = child<QWidget>("fraColours")->geometry();
    const QRect tools = child<QWidget>("fraPensAndPencils")->geometry();

    const int menu = m_window->menuBar()->height();
    // The menu bar's height is added so that the canvas itself comes to exactly 800 by 700.
    QVERIFY(resizeShownWindow(m_window.get(), {800, 700 + menu}));
    QCOMPARE(m_window->canvas()->size(), QSize(800, 700));
    QCOMPARE(child<QWidget>("fraColours")->geometry(), colours);
    QCOMPARE(child<QWidget>("fraPensAndPencils")->geometry(), tools);
    QImage pixels = windowPixels();
    QCOMPARE(pixels.pixel(inWindow(m_window->canvas(), {700, 650})), opaque(0xFFFFFF));
    drag({600, 600}, {780, 690});
    // {690, 645} is the midpoint of the stroke and lies outside the original area, so the added
    // part takes drawing as well.
    QCOMPARE(m_window->canvas()->image().pixel(690, 645), opaque(0x000000));

    // Shrinking to 200 by 150 leaves most of both strokes outside the canvas. After growing again
    // they have to be back, so the image may not be cut to the visible size.
    QVERIFY(resizeShownWindow(m_window.get(), {200, 150 + menu}));
    QCOMPARE(m_window->canvas()->size(), QSize(200, 150));
    QCOMPARE(child<QWidget>("fraColours")->geometry(), colours);
    QVERIFY(resizeShownWindow(m_window.get(), {800, 700 + menu}));
    QCOMPARE(m_window->canvas()->size(), QSize(800, 700));
    QCOMPARE(m_window->canvas()->image().copy(0, 0, 533, 513), drawing);
    pixels = windowPixels();
    // Midpoint of the first stroke, from {20, 20} to {520, 400}. It is read from the window's
    // picture, to show that the kept drawing is also painted again.
    QCOMPARE(pixels.pixel(inWindow(m_window->canvas(), {270, 210})), opaque(0x000000));
    QCOMPARE(pixels.pixel(inWindow(m_window->canvas(), {690, 645})), opaque(0x000000));
}

void TestMainWindow::fatalFailureIsShownAndEndsTheProgram() {
    // Created before dispatch, which shows the box and does not return until it is closed.
    MessageBoxCloser closer;
    m_window->dispatch(
        [] { return Status::failure("LineTo", "the canvas could not be painted."); });
    QVERIFY(m_window->failed());
    QVERIFY(closer.text.contains("LineTo"));
    QVERIFY(closer.text.contains("the canvas could not be painted."));
    // Nothing runs any more.
    QTest::mouseClick(child<ColourButton>("Command5"), Qt::LeftButton);
    // The clicked button stands for index 12. The index stays at 0 because a window that has
    // failed no longer runs its handlers.
    QCOMPARE(m_window->drawingState().colourIndex, 0);
}

void TestMainWindow::recoverableFailureIsShownAndWorkGoesOn() {
    MessageBoxCloser closer;
    m_window->dispatch([] {
        return Status::failure("PrintEmptyLine", "No default printer is set up.",
                               Status::Severity::Recoverable);
    });
    QVERIFY(!m_window->failed());
    // A recoverable failure shows the message alone. The operation's name, which a fatal one
    // includes, is left out.
    QCOMPARE(closer.text, QStringLiteral("No default printer is set up."));
    QTest::mouseClick(child<ColourButton>("Command5"), Qt::LeftButton);
    // The same click as in the fatal case, but here the handler still runs and stores red, index
    // 12.
    QCOMPARE(m_window->drawingState().colourIndex, 12);
}

KORVEL_TEST_MAIN(TestMainWindow)

#include "tst_mainwindow.moc"
