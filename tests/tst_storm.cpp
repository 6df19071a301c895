// A long, seeded storm of random input through the real window. After every batch the drawing
// holds only palette colours, the controls agree with the drawing state, and the backing image is
// no larger than the canvas ever was. A failure names its seed and event; replay it with
// KORVEL_STORM_SEED=<seed> KORVEL_STORM_EVENTS=<event>; KORVEL_STORM_BATCH=<n> checks every n
// events, KORVEL_STORM_TRACE=<event> prints every event from that one on.
#include "ScrollBarParts.h"
#include "WindowTesting.h"
#include "controls/ColourButton.h"
#include "controls/Swatch.h"
#include "drawing/DrawingState.h"
#include "drawing/Palette.h"
#include "drawing/Tools.h"
#include "mainwindow/Application.h"
#include "mainwindow/FrmKorvel.h"
#include "printing/PrintJob.h"
#include "runtime/Canvas.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QRadioButton>
#include <QResizeEvent>
#include <QScopeGuard>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <array>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <deque>
#include <malloc.h>
#include <optional>
#include <random>
#include <string_view>
#include <sys/resource.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
// GCC announces AddressSanitizer through a macro, Clang through __has_feature. Both end in this
// one name, which the rest of the code tests.
#define KORVEL_STORM_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// The inner test stands on a line of its own because a preprocessor without __has_feature could
// not parse the call, even behind a defined() in the same condition.
#define KORVEL_STORM_ASAN 1
#endif
#endif
#ifdef KORVEL_STORM_ASAN
#include <sanitizer/common_interface_defs.h>
#endif

using namespace korvel;

namespace {

// Fixed, so a run with nothing set in the environment starts from the same seed as the one before
// it.
constexpr quint64 DefaultSeed = 0x6B6F7276;
constexpr qint64 DefaultEvents = 100000;
// With the defaults, 100000 events give 100 checks, and 10 of them scan the whole image.
constexpr qint64 DefaultBatch = 1000;
// Every this many events, and at the end, the whole image is scanned, not only the part inside
// the window: strokes whose pointer left the window draw there too.
constexpr qint64 FullScanEvents = 10000;
// The bounds of the random resizes. Both ends can occur, because between() includes its upper
// limit.
constexpr QSize SmallestWindow{100, 100};
constexpr QSize LargestWindow{3840, 2160};

// Base 0 follows the C prefixes: "0x10" gives 16 and "010" gives 8. An unset or unreadable
// variable gives the fallback, but a readable 0 is kept as 0.
quint64 fromEnvironment(const char* name, quint64 fallback) {
    bool ok = false;
    const quint64 value = qEnvironmentVariable(name).toULongLong(&ok, 0);
    return ok ? value : fallback;
}

// What a crash report prints; set before the storm, read from a signal handler.
std::uint64_t g_seed = 0;
// This type can be read whole by a handler that interrupts the write, and volatile makes send()
// really store it before each event.
volatile std::sig_atomic_t g_event = 0;
// The positions matter: entry i of g_previousHandlers belongs to entry i here.
constexpr std::array FatalSignals{SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL};
std::array<struct sigaction, FatalSignals.size()> g_previousHandlers{};

// Only what is safe in a signal handler: no allocation, no locks.
void writeReplayLine() {
    // A 64-bit number has at most 20 characters, sign included, so 24 suffice and to_chars()
    // cannot run out of room. It writes no terminator, hence the end pointers kept below.
    std::array<char, 24> event{};
    std::array<char, 24> seed{};
    const auto eventEnd =
        std::to_chars(event.data(), event.data() + event.size(), long{g_event}).ptr;
    const auto seedEnd = std::to_chars(seed.data(), seed.data() + seed.size(), g_seed).ptr;
    const auto put = [](const char* from, const char* to) {
        // The result is taken only so that the compiler does not warn about ignoring it. A process
        // that is ending can do nothing about a short write.
        [[maybe_unused]] const auto written = ::write(STDERR_FILENO, from, to - from);
    };
    const auto say = [&put](std::string_view text) { put(text.data(), text.data() + text.size()); };
    say("\nstorm: died at event ");
    put(event.data(), eventEnd);
    say("; replay: KORVEL_STORM_SEED=");
    put(seed.data(), seedEnd);
    say(" KORVEL_STORM_EVENTS=");
    put(event.data(), eventEnd);
    say("\n");
}

// Has C linkage because the system calls it. The replay line goes out first, since the handler it
// hands over to does not return to the storm.
extern "C" void onFatalSignal(int signal) {
    writeReplayLine();
    // Hand over to the handler from before (Qt Test's crash report), which ends the process.
    for (std::size_t i = 0; i < FatalSignals.size(); ++i) {
        if (FatalSignals.at(i) == signal) {
            sigaction(signal, &g_previousHandlers.at(i), nullptr);
        }
    }
    // The signal is blocked while its own handler runs, so this one stays pending and reaches the
    // restored handler as soon as this function returns.
    std::raise(signal);
}

#ifdef KORVEL_STORM_ASAN
// The sanitizer can end the process after a report without raising any of FatalSignals, so it
// needs its own way to the replay line.
extern "C" void onSanitizerDeath() {
    writeReplayLine();
}
#endif

// Reproducible on every platform: the engine's output is fixed by the standard, and the
// reductions are our own.
class Random {
public:
    // Each draw takes exactly one output of the engine. A draw added or removed anywhere shifts
    // all later ones, and an old seed then replays another storm.
    explicit Random(quint64 seed) : m_engine(seed) {}
    // In [0, n).
    int below(int n) { return static_cast<int>(m_engine() % static_cast<quint64>(n)); }
    // Both ends are included: between(1, 5) is 1 + below(5). The low end must not exceed the high
    // end by one, which would make below() divide by zero.
    int between(int low, int high) { return low + below(high - low + 1); }
    // below(100) gives 0 to 99, so 0 never holds and 100 always does. A number is drawn in either
    // case.
    bool percent(int chance) { return below(100) < chance; }
    // The shift keeps the top 53 bits, as many as a double holds exactly, and the factor 2^-53
    // brings them into [0, 1). A draw of 2^52 is thus one half, and real(0, 10) gives 5.
    double real(double low, double high) {
        return low + (high - low) * static_cast<double>(m_engine() >> 11) * 0x1.0p-53;
    }
    // Returns a copy of one item. The container must not be empty, as below(0) divides by zero; an
    // item listed twice is twice as likely.
    template <class Container> auto pick(const Container& items) {
        return items[static_cast<std::size_t>(below(static_cast<int>(std::size(items))))];
    }

private:
    std::mt19937_64 m_engine;
};

// Fills in the alpha byte, as an RGB32 image stores it: 0xFF0000 becomes 0xFFFF0000.
QRgb opaque(Colour colour) {
    return 0xFF000000U | colour;
}

// The first pixel in the area that is not an opaque palette colour.
std::optional<QPoint> strayPixel(const QImage& image, const QRect& area) {
    // Built on the first call and kept, since each scan compares against the same colours.
    static const auto palette = [] {
        std::array<QRgb, PaletteSize> colours{};
        for (std::int16_t i = 0; i < PaletteSize; ++i) {
            colours.at(static_cast<std::size_t>(i)) = opaque(PaletteColour(i));
        }
        return colours;
    }();
    // An area reaching past the image is cut to it, and one wholly outside leaves an empty
    // rectangle, for which the loops do not run.
    const QRect within = area & image.rect();
    // Holds a palette colour at all times: it starts as one and changes only after the search
    // below has found the pixel. That is what lets an equal pixel skip the search.
    QRgb known = palette.front();
    for (int y = within.top(); y <= within.bottom(); ++y) {
        // Reads four bytes a pixel, so the image must have a 32-bit format. fault() checks the
        // format before it calls this.
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = within.left(); x <= within.right(); ++x) {
            const QRgb pixel = line[x];
            // Drawings are long runs of one colour; most pixels match their left neighbour.
            if (pixel == known) {
                continue;
            }
            if (std::find(palette.begin(), palette.end(), pixel) == palette.end()) {
                return QPoint(x, y);
            }
            known = pixel;
        }
    }
    return std::nullopt;
}

// The handler that was in place before initTestCase(). Messages that are not dropped go on to it,
// and cleanupTestCase() puts it back.
QtMessageHandler g_testHandler = nullptr;

// The offscreen platform says, for every menu that opens, what it cannot do for a popup.
void dropPlatformNotes(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type == QtWarningMsg && message.startsWith(QLatin1String("This plugin does not support"))) {
        return;
    }
    g_testHandler(type, context, message);
}

// The system keeps this figure as a high-water mark that does not fall when memory is freed. A
// baseline therefore has to be read before the work it is compared with.
qint64 peakResidentBytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<qint64>(usage.ru_maxrss) * 1024; // kilobytes on Linux
}

// One event of the storm. Pointer kinds use the position and button, key kinds the key, and a
// resize only the size; the fields a kind does not use keep their defaults.
struct Step {
    // describe() uses these as indexes into its list of names, so the two orders must match.
    enum class Kind { Press, Move, Release, KeyPress, KeyRelease, Resize };
    Kind kind = Kind::Move;
    QPointF at; // in the window
    Qt::MouseButton button = Qt::NoButton;
    Qt::KeyboardModifiers modifiers;
    Qt::Key key = Qt::Key_unknown;
    QSize size;
};

// The repeats are weights: of eleven entries five are the left button and two the right, so a pick
// is the left one in 5 of 11 cases.
constexpr std::array MouseButtons{Qt::LeftButton,    Qt::LeftButton,   Qt::LeftButton,
                                  Qt::LeftButton,    Qt::LeftButton,   Qt::RightButton,
                                  Qt::RightButton,   Qt::MiddleButton, Qt::BackButton,
                                  Qt::ForwardButton, Qt::ExtraButton4};
// modifiers() decides on each of these separately, so combinations occur as well as single ones.
constexpr std::array Modifiers{Qt::ShiftModifier, Qt::ControlModifier, Qt::AltModifier,
                               Qt::MetaModifier, Qt::KeypadModifier};
// Tab and Space stand here twice, which gives each 2 chances in 26 against 1 for the others.
constexpr std::array Keys{Qt::Key_Tab,   Qt::Key_Tab,    Qt::Key_Backtab,   Qt::Key_Left,
                          Qt::Key_Right, Qt::Key_Up,     Qt::Key_Down,      Qt::Key_Space,
                          Qt::Key_Space, Qt::Key_PageUp, Qt::Key_PageDown,  Qt::Key_Home,
                          Qt::Key_End,   Qt::Key_Return, Qt::Key_Enter,     Qt::Key_Escape,
                          Qt::Key_Menu,  Qt::Key_Alt,    Qt::Key_Control,   Qt::Key_Shift,
                          Qt::Key_F10,   Qt::Key_Delete, Qt::Key_Backspace, Qt::Key_A,
                          Qt::Key_X,     Qt::Key_P};
// The thumb is left out because it is dragged rather than clicked; plan() has a separate branch
// for it.
constexpr std::array SliderParts{QStyle::SC_ScrollBarAddLine, QStyle::SC_ScrollBarSubLine,
                                 QStyle::SC_ScrollBarAddPage, QStyle::SC_ScrollBarSubPage};

} // namespace

// plan() fills a queue with the steps of one user action, send() delivers them one at a time
// through the window, and fault() then compares controls, drawing state and image. All three work
// on the members below, and the queue is refilled only when it is empty.
class TestStorm : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void scanFindsOneStrayPixel();
    void storm();
    // Has to stay after storm(): Qt Test runs the slots in the order of their declaration, and
    // this one needs the memory peak the storm has left.
    void peakMemoryIsTheImages();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Planning: turns one random user action into steps.
    void plan();
    [[nodiscard]] QPointF somewhere();
    // Takes an area in the widget's own coordinates and returns a point in the window's, which is
    // what a Step holds.
    [[nodiscard]] QPointF inside(const QWidget* widget, QRectF local);
    [[nodiscard]] QPointF inside(const QWidget* widget) { return inside(widget, widget->rect()); }
    [[nodiscard]] Qt::KeyboardModifiers modifiers(int chance);
    // Can return Qt::NoButton, which callers must handle.
    [[nodiscard]] Qt::MouseButton unheldButton();
    [[nodiscard]] QRect sliderPart(QStyle::SubControl part) const;
    void mouse(Step::Kind kind, QPointF at, Qt::MouseButton button = Qt::NoButton,
               Qt::KeyboardModifiers modifiers = {});
    void click(QPointF at, Qt::MouseButton button, Qt::KeyboardModifiers modifiers = {});
    void key(Qt::Key key, Qt::KeyboardModifiers modifiers = {});

    void send(const Step& step);
    // An empty string means that nothing is wrong.
    [[nodiscard]] QString fault(bool wholeImage) const;
    [[nodiscard]] QString replay(const QString& what) const;
    [[nodiscard]] QString describe(const Step& step) const;
    void closeModalBoxes();

    // Owns the window. The plain pointers below lead to widgets inside it and are dead once
    // cleanupTestCase() has reset it.
    std::unique_ptr<FrmKorvel> m_window;
    Canvas* m_canvas = nullptr;
    QScrollBar* m_slider = nullptr;
    Swatch* m_swatch = nullptr;
    std::array<QRadioButton*, ToolCount> m_options{}; // in the order of Tools
    QList<ColourButton*> m_colourButtons;
    QList<QWidget*> m_panels;
    QTimer m_closer;

    quint64 m_seed = DefaultSeed;
    // Empty until storm() has read the seed; whatever draws a number must run after that.
    std::optional<Random> m_random;
    // Steps planned but not yet sent. One action may queue many, and each counts as one event.
    std::deque<Step> m_steps;
    qint64 m_event = 0;
    // 0 turns tracing off, as events count from 1.
    qint64 m_traceFrom = 0;
    // The buttons down according to the steps sent, not those still queued. Planning can rely on
    // it because the queue is empty whenever plan() starts.
    Qt::MouseButtons m_held;
    // The time stamp of the simulated events in milliseconds. It runs apart from the real clock,
    // so the gaps between clicks do not depend on the machine's speed.
    int m_time = 0;
    int m_boxesClosed = 0;
    int m_resizes = 0;

    // In device pixels, with the greatest width and the greatest height kept separately.
    QSize m_largestCanvas;
    qint64 m_baselinePeak = 0;
    bool m_stormRan = false;
};

void TestStorm::initTestCase() {
    g_testHandler = qInstallMessageHandler(dropPlatformNotes);
    m_window = std::make_unique<FrmKorvel>();
    m_canvas = m_window->canvas();
    // The filter and the first size come before show(), so that resizes caused by showing the
    // window are counted too.
    m_canvas->installEventFilter(this);
    m_largestCanvas = m_canvas->size() * m_canvas->devicePixelRatioF();
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    m_window->activateWindow();
    QVERIFY(korvel::waitUntilActive(m_window.get()));

    m_slider = m_window->findChild<QScrollBar*>(QStringLiteral("HScroll1"));
    m_swatch = m_window->findChild<Swatch*>(QStringLiteral("shpColourOne"));
    QVERIFY(m_slider != nullptr && m_swatch != nullptr);
    for (std::size_t i = 0; i < Tools.size(); ++i) {
        const std::string_view name = Tools.at(i).optionName;
        // The name is passed with its length, because a string_view need not end in a null
        // character.
        m_options.at(i) = m_window->findChild<QRadioButton*>(
            QLatin1String(name.data(), static_cast<qsizetype>(name.size())));
        QVERIFY(m_options.at(i) != nullptr);
    }
    m_colourButtons = m_window->findChildren<ColourButton*>();
    QCOMPARE(m_colourButtons.size(), PaletteSize);
    for (const char* name : {"fraColours", "fraPensAndPencils"}) {
        m_panels << m_window->findChild<QWidget*>(QLatin1String(name));
        QVERIFY(m_panels.back() != nullptr);
    }

    // Print with no printer set up shows a warning, modally; close each one as it comes.
    connect(&m_closer, &QTimer::timeout, this, &TestStorm::closeModalBoxes);
    // Timers go on firing in the event loop a modal box runs, so a box opened inside send() is
    // closed from there and the storm continues.
    m_closer.start(1);

    // Lets the work left over from showing the window finish first, so that its memory falls into
    // the baseline and not into the storm's share.
    QCoreApplication::processEvents();
    m_baselinePeak = peakResidentBytes();
}

void TestStorm::cleanupTestCase() {
    m_closer.stop();
    // The window goes before the message handler is restored, so what it reports while closing
    // still passes the filter.
    m_window.reset();
    qInstallMessageHandler(g_testHandler);
}

bool TestStorm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_canvas && event->type() == QEvent::Resize) {
        const QSize size = static_cast<QResizeEvent*>(event)->size();
        // Width and height grow independently: 800x600 followed by 600x900 gives 800x900. The
        // event's size is in logical pixels, hence the ratio.
        m_largestCanvas = m_largestCanvas.expandedTo(size * m_canvas->devicePixelRatioF());
    }
    // The filter only watches; the canvas still receives the event.
    return QObject::eventFilter(watched, event);
}

void TestStorm::closeModalBoxes() {
    // With no modal widget the cast gives null and the tick does nothing. One box is closed per
    // tick, so stacked boxes take several.
    if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
        ++m_boxesClosed;
        dialog->done(0);
    }
}

// Tests the scan itself before the storm relies on it, since a scan that finds nothing would let
// any image pass.
void TestStorm::scanFindsOneStrayPixel() {
    QImage image(300, 200, QImage::Format_RGB32);
    image.fill(opaque(PaletteColour(PaletteWhite)));
    QVERIFY(!strayPixel(image, image.rect()));
    // One pixel a single step off white, at the end of a long white run, and one whose only
    // fault is its alpha.
    image.setPixel(250, 120, 0xFFFFFFFE);
    QCOMPARE(strayPixel(image, image.rect()), std::optional(QPoint(250, 120)));
    // This area ends at column 249, one short of the changed pixel, and so shows that the scan
    // keeps to its area.
    QVERIFY(!strayPixel(image, QRect(0, 0, 250, 200)));
    image.setPixel(250, 120, opaque(PaletteColour(3)));
    // Written straight into memory because setPixel() makes a pixel of this format opaque, which
    // would remove the fault being tested.
    reinterpret_cast<QRgb*>(image.scanLine(199))[299] = PaletteColour(0);
    QCOMPARE(strayPixel(image, image.rect()), std::optional(QPoint(299, 199)));
}

QPointF TestStorm::inside(const QWidget* widget, QRectF local) {
    QPointF at(m_random->real(local.left(), local.right()),
               m_random->real(local.top(), local.bottom()));
    // Mostly whole pixels, as most pointers give.
    if (m_random->percent(75)) {
        // Rounding can reach the far edge: in a widget 100 wide, 99.7 becomes 100, one past its
        // last pixel.
        at = at.toPoint();
    }
    return widget->mapTo(m_window.get(), at);
}

// Of ten cases, one lies far outside, one is drawn around the edges, five aim at controls and
// three fall anywhere in the window.
QPointF TestStorm::somewhere() {
    const QSize window = m_window->size();
    switch (m_random->below(10)) {
    case 0: { // far outside
        constexpr double Far = 30000.0;
        return {m_random->real(-Far, Far), m_random->real(-Far, Far)};
    }
    case 1: { // just beyond an edge
        const double x = m_random->percent(50)
                             ? m_random->real(-40.0, 0.0)
                             : m_random->real(window.width(), window.width() + 40);
        const double y = m_random->real(-40.0, window.height() + 40.0);
        return m_random->percent(50) ? QPointF(x, y) : QPointF(y, x);
    }
    case 2:
    case 3:
        return inside(m_random->pick(m_panels));
    case 4:
        return inside(m_random->pick(m_colourButtons));
    case 5:
        // The cast gives both branches one type; pointers to two sibling widget classes have none
        // in common.
        return inside(m_random->percent(50) ? static_cast<QWidget*>(m_slider)
                                            : m_random->pick(m_options));
    case 6:
        return inside(m_window->menuBar());
    default:
        return inside(m_window.get());
    }
}

// The chance decides whether modifiers are considered at all, and then each of the five joins at
// 35 %. All five stay out in about 12 % of those cases, so modifiers(10) yields at least one in
// roughly 9 % of calls.
Qt::KeyboardModifiers TestStorm::modifiers(int chance) {
    Qt::KeyboardModifiers held;
    if (m_random->percent(chance)) {
        for (const Qt::KeyboardModifier modifier : Modifiers) {
            if (m_random->percent(35)) {
                held |= modifier;
            }
        }
    }
    return held;
}

Qt::MouseButton TestStorm::unheldButton() {
    // The limit on tries keeps this from looping for ever when all the buttons are down. It can
    // also give up while one is still free, if eight picks in a row hit held ones.
    for (int tries = 0; tries < 8; ++tries) {
        const Qt::MouseButton button = m_random->pick(MouseButtons);
        if (!m_held.testFlag(button)) {
            return button;
        }
    }
    return Qt::NoButton;
}

QRect TestStorm::sliderPart(QStyle::SubControl part) const {
    return scrollBarPart(m_slider, part);
}

void TestStorm::mouse(Step::Kind kind, QPointF at, Qt::MouseButton button,
                      Qt::KeyboardModifiers modifiers) {
    // Only queues the step; m_held does not change until send() delivers it.
    Step step;
    step.kind = kind;
    step.at = at;
    step.button = button;
    step.modifiers = modifiers;
    m_steps.push_back(step);
}

void TestStorm::click(QPointF at, Qt::MouseButton button, Qt::KeyboardModifiers modifiers) {
    // No mouse presses a button that is already down: let it go first.
    if (m_held.testFlag(button)) {
        // Judged by m_held at planning time, which holds because the queue is empty then and
        // plan() makes at most one click per call.
        mouse(Step::Kind::Release, at, button, modifiers);
    }
    mouse(Step::Kind::Press, at, button, modifiers);
    if (m_random->percent(15)) {
        // Now and then the pointer slips by up to three pixels between press and release, as a
        // hand's does.
        mouse(Step::Kind::Move, at + QPointF(m_random->between(-3, 3), m_random->between(-3, 3)),
              Qt::NoButton, modifiers);
    }
    mouse(Step::Kind::Release, at, button, modifiers);
}

void TestStorm::key(Qt::Key key, Qt::KeyboardModifiers modifiers) {
    Step step;
    step.key = key;
    step.modifiers = modifiers;
    // The queue stores copies, so the same step can be changed and pushed again as the release.
    step.kind = Step::Kind::KeyPress;
    m_steps.push_back(step);
    step.kind = Step::Kind::KeyRelease;
    m_steps.push_back(step);
}

// Some branches queue nothing, for instance when the button they need is already held; storm()
// then calls again.
void TestStorm::plan() {
    Random& random = *m_random;
    if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        menu != nullptr && random.percent(60)) {
        // With a menu open that has items, 42 % of the plans click one (0.6 x 0.7), 18 % press
        // Escape, and the other 40 % go on below as if there were no menu.
        if (random.percent(70) && !menu->actions().isEmpty()) {
            const QRect item = menu->actionGeometry(random.pick(menu->actions()));
            const QPointF global = menu->mapToGlobal(QPointF(item.center()));
            // Steps are given in the main window's coordinates, so the item's place goes by way of
            // the screen. It may well lie outside the window.
            click(m_window->windowHandle()->mapFromGlobal(global), Qt::LeftButton);
        } else {
            key(Qt::Key_Escape);
        }
        return;
    }

    // The limits below add up in thousandths: a roll under 250 is 25 % of the actions, and one
    // from 250 to 349 the next 10 %.
    const int roll = random.below(1000);
    if (roll < 250) { // pointer moves
        for (int i = random.between(1, 5); i > 0; --i) {
            mouse(Step::Kind::Move, somewhere(), Qt::NoButton, modifiers(10));
        }
    } else if (roll < 350) {
        if (const Qt::MouseButton button = unheldButton(); button != Qt::NoButton) {
            // No release is queued, so the button stays down through later actions until something
            // lets it go.
            mouse(Step::Kind::Press, somewhere(), button, modifiers(20));
        }
    } else if (roll < 450) {
        Qt::MouseButton button = random.pick(MouseButtons);
        // A purely random pick would often miss the held button. In the remaining 15 % a button
        // may be released that was never pressed.
        if (m_held != Qt::NoButton && random.percent(85)) {
            // This ends because every button that gets into m_held comes from MouseButtons.
            while (!m_held.testFlag(button)) {
                button = random.pick(MouseButtons);
            }
        }
        mouse(Step::Kind::Release, somewhere(), button, modifiers(20));
    } else if (roll < 580) { // a stroke or shape on the canvas
        const Qt::MouseButton button = random.percent(80) ? Qt::LeftButton : unheldButton();
        // unheldButton() may have found none, and the left button, chosen without looking, may
        // already be down.
        if (button == Qt::NoButton || m_held.testFlag(button)) {
            return;
        }
        const Qt::KeyboardModifiers held = modifiers(10);
        QPointF at = inside(m_canvas);
        mouse(Step::Kind::Press, at, button, held);
        for (int i = random.between(0, 25); i > 0; --i) {
            // The stroke wanders from its last point, up to 60 pixels each way, and may leave the
            // canvas. One move in ten jumps to a place chosen afresh.
            at = random.percent(90) ? at + QPointF(random.between(-60, 60), random.between(-60, 60))
                                    : somewhere();
            mouse(Step::Kind::Move, at, Qt::NoButton, held);
        }
        // In 8 % of the cases the stroke is left unfinished with its button held, and the next
        // actions run into it.
        if (random.percent(92)) {
            mouse(Step::Kind::Release, at, button, held);
        }
    } else if (roll < 660) {
        click(inside(random.pick(m_colourButtons)),
              random.percent(85) ? Qt::LeftButton : random.pick(MouseButtons), modifiers(10));
    } else if (roll < 720) {
        click(inside(random.pick(m_options)),
              random.percent(85) ? Qt::LeftButton : random.pick(MouseButtons), modifiers(10));
    } else if (roll < 780) { // an arrow or the track of the width slider
        const QRect part = sliderPart(random.pick(SliderParts));
        // A part of the slider can have no area at the moment, and then there is nothing to click.
        if (!part.isEmpty()) {
            click(inside(m_slider, part),
                  random.percent(85) ? Qt::LeftButton : random.pick(MouseButtons), modifiers(10));
        }
    } else if (roll < 810) { // a drag of the slider's thumb
        const QRect thumb = sliderPart(QStyle::SC_ScrollBarSlider);
        if (thumb.isEmpty() || m_held.testFlag(Qt::LeftButton)) {
            return;
        }
        QPointF at = inside(m_slider, thumb);
        mouse(Step::Kind::Press, at, Qt::LeftButton);
        for (int i = random.between(1, 20); i > 0; --i) {
            // The pointer runs up to 150 pixels past either end of the bar and in a fifth of the
            // moves may stray up to 400 above or below, because a style can let the thumb spring
            // back once the pointer is too far off.
            at = m_slider->mapTo(
                m_window.get(),
                QPointF(random.between(-150, 150 + m_slider->width()),
                        random.percent(80) ? random.between(-10, 20) : random.between(-400, 400)));
            mouse(Step::Kind::Move, at);
        }
        if (random.percent(90)) {
            mouse(Step::Kind::Release, at, Qt::LeftButton);
        }
    } else if (roll < 920) {
        key(random.pick(Keys), modifiers(25));
    } else if (roll < 940) { // a key held, or let go that was never pressed
        Step step;
        step.kind = random.percent(50) ? Step::Kind::KeyPress : Step::Kind::KeyRelease;
        step.key = random.pick(Keys);
        step.modifiers = modifiers(25);
        m_steps.push_back(step);
    } else if (roll < 955) {
        key(Qt::Key_X, Qt::ControlModifier);
    } else if (roll < 958) {
        key(Qt::Key_P, Qt::ControlModifier);
    } else if (roll < 962) {
        Step step;
        step.kind = Step::Kind::Resize;
        step.size = {random.between(SmallestWindow.width(), LargestWindow.width()),
                     random.between(SmallestWindow.height(), LargestWindow.height())};
        if (random.percent(15)) { // the extremes
            step.size = {random.percent(50) ? SmallestWindow.width() : LargestWindow.width(),
                         random.percent(50) ? SmallestWindow.height() : LargestWindow.height()};
        }
        m_steps.push_back(step);
    } else if (roll < 972) { // the File menu, opened with the mouse
        QMenuBar* bar = m_window->menuBar();
        const QRect title = bar->actionGeometry(bar->actions().front());
        click(bar->mapTo(m_window.get(), QPointF(title.center())), Qt::LeftButton);
    } else { // moves over the canvas, modifiers changing, whatever buttons are held
        // Nothing is pressed or released here, so a stroke left open by an earlier action is
        // carried on with other modifiers.
        for (int i = random.between(1, 10); i > 0; --i) {
            mouse(Step::Kind::Move, inside(m_canvas), Qt::NoButton, modifiers(60));
        }
    }
}

QString TestStorm::describe(const Step& step) const {
    // In the order of Step::Kind.
    static constexpr std::array Kinds{"press",     "move",        "release",
                                      "key press", "key release", "resize"};
    QString text = QStringLiteral("event %1: %2")
                       .arg(m_event)
                       .arg(QLatin1String(Kinds.at(static_cast<std::size_t>(step.kind))));
    if (step.kind == Step::Kind::Resize) {
        return text + QStringLiteral(" to %1x%2").arg(step.size.width()).arg(step.size.height());
    }
    if (step.kind == Step::Kind::KeyPress || step.kind == Step::Kind::KeyRelease) {
        text += QStringLiteral(" %1").arg(QKeySequence(step.key).toString());
    } else {
        // Null outside the window and where no child lies, which the text gives as "nothing".
        const QWidget* under = m_window->childAt(step.at.toPoint());
        text += QStringLiteral(" at %1,%2 over %3, button %4")
                    .arg(step.at.x())
                    .arg(step.at.y())
                    .arg(under != nullptr ? under->objectName() : QStringLiteral("nothing"))
                    .arg(static_cast<int>(step.button));
    }
    // Tracing happens before the step is sent, so the held buttons are those from before it.
    return text + QStringLiteral(", modifiers %1, buttons held %2, popup %3, thumb %4")
                      .arg(step.modifiers.toInt(), 0, 16)
                      .arg(m_held.toInt(), 0, 16)
                      .arg(QApplication::activePopupWidget() != nullptr ? "open" : "closed")
                      .arg(m_slider->isSliderDown() ? "held" : "free");
}

void TestStorm::send(const Step& step) {
    if (m_traceFrom > 0 && m_event >= m_traceFrom) {
        // Past Qt Test's cap on messages.
        std::fprintf(stderr, "%s\n", qPrintable(describe(step)));
    }
    // Set before the event goes out, so that a crash while it is handled names this event and not
    // the one before.
    g_event = static_cast<std::sig_atomic_t>(m_event);
    QWindow* window = m_window->windowHandle();
    // Drawn for each step, keys and resizes included. The short gaps let two presses count as a
    // double click, while the long ones can keep them apart.
    m_time += m_random->percent(95) ? m_random->between(1, 60) : m_random->between(100, 2000);
    // What Qt Test's mouse functions send, minus their warning for each position outside the
    // window, and with modifiers on moves too.
    const auto pointer = [&](QEvent::Type type) {
        qt_handleMouseEvent(window, step.at, window->mapToGlobal(step.at), m_held, step.button,
                            type, step.modifiers, m_time);
    };
    switch (step.kind) {
    case Step::Kind::Press:
        // The event must carry the buttons as they are after it: a press includes its own button,
        // a release no longer does. Hence both change m_held before sending.
        m_held |= step.button;
        pointer(QEvent::MouseButtonPress);
        break;
    case Step::Kind::Move:
        pointer(QEvent::MouseMove);
        break;
    case Step::Kind::Release:
        m_held &= ~Qt::MouseButtons(step.button);
        pointer(QEvent::MouseButtonRelease);
        break;
    case Step::Kind::KeyPress:
        QTest::keyPress(window, step.key, step.modifiers);
        break;
    case Step::Kind::KeyRelease:
        QTest::keyRelease(window, step.key, step.modifiers);
        break;
    case Step::Kind::Resize:
        ++m_resizes;
        m_window->resize(step.size);
        break;
    }
    // Lets the program react fully, repaints included, before the next step or check looks at it.
    QCoreApplication::processEvents();
    // As a window manager would: once the menus and message boxes are gone, the window is active
    // again. The offscreen platform activates every window it shows and gives nothing back. Until
    // the compositor moves the keyboard away from a closed menu, Qt 6.4's Wayland client keeps it
    // as the focus window with no platform window, and its activation request would dereference
    // that: the next event asks again.
    const QWindow* focus = QGuiApplication::focusWindow();
    if (QApplication::activeWindow() != m_window.get() &&
        QApplication::activePopupWidget() == nullptr &&
        QApplication::activeModalWidget() == nullptr && (focus == nullptr || focus->handle())) {
        m_window->activateWindow();
        // Delivers the activation now, so that the next step finds the window active.
        QCoreApplication::processEvents();
    }
}

// Returns the first disagreement found. The cheap comparisons come first and the scan of the
// pixels last.
QString TestStorm::fault(bool wholeImage) const {
    if (m_window->failed()) {
        return QStringLiteral("the program failed");
    }
    const DrawingState& state = m_window->drawingState();

    const auto checked =
        std::find_if(m_options.begin(), m_options.end(),
                     [](const QRadioButton* option) { return option->isChecked(); });
    if (checked == m_options.end()) {
        return QStringLiteral("no tool option is selected");
    }
    // The position of the option is also its index into Tools, because initTestCase() filled the
    // array in that order.
    const std::int16_t tool = Tools.at(static_cast<std::size_t>(checked - m_options.begin())).tool;
    if (state.tool != tool) {
        return QStringLiteral("%1 is selected but the tool is %2")
            .arg((*checked)->objectName())
            .arg(state.tool);
    }
    // A dragged thumb changes the value only when it is let go; until then only its position
    // moves. Arrows, track and keys change the value at once, held thumb or not.
    if (m_slider->value() != state.penWidth) {
        return QStringLiteral("the slider's value is %1 but the width is %2")
            .arg(m_slider->value())
            .arg(state.penWidth);
    }
    // Not checked during a drag, when position and value may differ.
    if (!m_slider->isSliderDown() && m_slider->sliderPosition() != m_slider->value()) {
        return QStringLiteral("the slider shows %1 with no drag, its value is %2")
            .arg(m_slider->sliderPosition())
            .arg(m_slider->value());
    }
    if (m_canvas->penWidth() < m_slider->minimum() || m_canvas->penWidth() > m_slider->maximum()) {
        return QStringLiteral("the canvas draws %1 pixels wide").arg(m_canvas->penWidth());
    }
    // The range is tested first, so PaletteColour() is not asked for an index outside the palette.
    if (state.colourIndex < 0 || state.colourIndex >= PaletteSize ||
        m_swatch->fill().rgb() != opaque(PaletteColour(state.colourIndex))) {
        return QStringLiteral("the swatch shows %1 for colour %2")
            .arg(m_swatch->fill().name())
            .arg(state.colourIndex);
    }

    const QImage& image = m_canvas->image();
    const QSize shown = m_canvas->size() * m_canvas->devicePixelRatioF();
    // Has to come before the scan, which reads the lines as 32-bit pixels.
    if (image.format() != QImage::Format_RGB32) {
        return QStringLiteral("the image's format is %1").arg(image.format());
    }
    // The image may be larger than the canvas, for instance after the window shrank, but not
    // larger than the canvas once was. After a canvas of 1000x800 shrinks to 500x400 at ratio 1,
    // anything from 500x400 to 1000x800 passes these two checks.
    if (image.width() < shown.width() || image.height() < shown.height()) {
        return QStringLiteral("the %1x%2 image does not cover the %3x%4 canvas")
            .arg(image.width())
            .arg(image.height())
            .arg(shown.width())
            .arg(shown.height());
    }
    if (image.width() > m_largestCanvas.width() || image.height() > m_largestCanvas.height()) {
        return QStringLiteral("the image is %1x%2, the canvas was never larger than %3x%4")
            .arg(image.width())
            .arg(image.height())
            .arg(m_largestCanvas.width())
            .arg(m_largestCanvas.height());
    }
    // The part in view is checked each time; pixels beyond it wait for a full scan.
    const QRect area = wholeImage ? image.rect() : QRect(QPoint(0, 0), shown);
    if (const auto stray = strayPixel(image, area)) {
        const QRgb pixel =
            reinterpret_cast<const QRgb*>(image.constScanLine(stray->y()))[stray->x()];
        // Eight hex digits with leading zeros keep the alpha visible: a transparent red reads
        // 00ff0000.
        return QStringLiteral("the canvas holds %1 at %2,%3, not a palette colour")
            .arg(pixel, 8, 16, QLatin1Char('0'))
            .arg(stray->x())
            .arg(stray->y());
    }
    return {};
}

QString TestStorm::replay(const QString& what) const {
    // The event number appears twice on purpose. Running exactly that many events makes it the
    // last one, and the last is checked with a full scan.
    return QStringLiteral("%1 after event %2; replay: KORVEL_STORM_SEED=%3 KORVEL_STORM_EVENTS=%2")
        .arg(what)
        .arg(m_event)
        .arg(m_seed);
}

void TestStorm::storm() {
    m_seed = fromEnvironment("KORVEL_STORM_SEED", DefaultSeed);
    const auto events = static_cast<qint64>(fromEnvironment("KORVEL_STORM_EVENTS", DefaultEvents));
    // At least 1, because the loop divides by it.
    const auto batch = std::max<qint64>(
        1, static_cast<qint64>(fromEnvironment("KORVEL_STORM_BATCH", DefaultBatch)));
    m_traceFrom = static_cast<qint64>(fromEnvironment("KORVEL_STORM_TRACE", 0));
    m_random.emplace(m_seed);
    qInfo("storm: seed %llu, %lld events, checked every %lld", m_seed, events, batch);

    // Set before the handlers are installed, since they read it.
    g_seed = m_seed;
    struct sigaction handler {};
    handler.sa_handler = onFatalSignal;
    sigemptyset(&handler.sa_mask);
    for (std::size_t i = 0; i < FatalSignals.size(); ++i) {
        // Stores the old action at the same index that the handler looks up later.
        sigaction(FatalSignals.at(i), &handler, &g_previousHandlers.at(i));
    }
#ifdef KORVEL_STORM_ASAN
    __sanitizer_set_death_callback(onSanitizerDeath);
#endif
    // Runs on each way out of the function, including the early return QVERIFY2 makes on a
    // failure.
    const auto restoreHandlers = qScopeGuard([] {
        for (std::size_t i = 0; i < FatalSignals.size(); ++i) {
            sigaction(FatalSignals.at(i), &g_previousHandlers.at(i), nullptr);
        }
    });

    QElapsedTimer clock;
    clock.start();
    qint64 nextFullScan = FullScanEvents;
    for (m_event = 1; m_event <= events; ++m_event) {
        while (m_steps.empty()) {
            plan();
        }
        // The step stays in the queue while send() uses it by reference, and is removed only
        // afterwards.
        send(m_steps.front());
        m_steps.pop_front();
        if (m_event % batch == 0 || m_event == events) {
            const bool whole = m_event >= nextFullScan || m_event == events;
            if (whole) {
                // Moves on by one interval for each full scan. With checks every 3000 events the
                // first comes at 12000 and the next at 21000, the first check past 20000.
                nextFullScan += FullScanEvents;
            }
            const QString problem = fault(whole);
            QVERIFY2(problem.isEmpty(), qPrintable(replay(problem)));
        }
    }
    // The loop leaves the counter one too high; messages from here on should name the last event
    // sent.
    m_event = events;

    // Let everything go, and look once more with nothing held.
    while (QWidget* popup = QApplication::activePopupWidget()) {
        // Closing a submenu leaves its parent menu open, so this repeats until none is left.
        popup->close();
    }
    for (const Qt::MouseButton button : MouseButtons) {
        if (m_held.testFlag(button)) {
            mouse(Step::Kind::Release, m_canvas->mapTo(m_window.get(), QPointF(5, 5)), button);
            // Steps planned but not sent may still wait at the front, so the release just queued
            // is taken from the back. The whole queue is dropped after the loop.
            send(m_steps.back());
        }
    }
    m_steps.clear();
    const QString problem = fault(true);
    QVERIFY2(problem.isEmpty(), qPrintable(replay(problem)));
    // Reached only when no check has returned early; peakMemoryIsTheImages() skips itself
    // otherwise.
    m_stormRan = true;

    const QImage& image = m_canvas->image();
    qInfo("storm: %lld events in %lld ms; %d resizes, %d message boxes closed; canvas at most "
          "%dx%d, image %dx%d",
          events, clock.elapsed(), m_resizes, m_boxesClosed, m_largestCanvas.width(),
          m_largestCanvas.height(), image.width(), image.height());
}

void TestStorm::peakMemoryIsTheImages() {
#ifdef KORVEL_STORM_ASAN
    QSKIP("the sanitizer's allocator keeps freed memory in quarantine");
#endif
    if (!m_stormRan) {
        QSKIP("the storm did not finish");
    }
    const qint64 image = m_canvas->image().sizeInBytes();
    const qint64 peak = peakResidentBytes();
    // On top of what the toolkit held before the storm: the canvas's image and the one it
    // replaces while it grows, and the window's buffers: one backing store on X11; on Wayland
    // the toolkit keeps up to five shared-memory buffers while the compositor holds those it
    // showed. The slack is for the rest.
    const qint64 buffers = QGuiApplication::platformName() == QLatin1String("wayland") ? 5 : 1;
    // Three images in general and seven on Wayland.
    const qint64 Images = 2 + buffers;
    constexpr qint64 Slack = qint64{32} << 20;
    // A 3840x2160 image takes about 31.6 MiB at four bytes a pixel, so with one buffer the limit
    // is about 127 MiB above the baseline.
    const qint64 allowed = m_baselinePeak + Images * image + Slack;
    qInfo("storm: peak %lld MiB, %lld MiB before; image %lld MiB; allowed %lld MiB", peak >> 20,
          m_baselinePeak >> 20, image >> 20, allowed >> 20);
    QVERIFY2(peak <= allowed,
             qPrintable(
                 QStringLiteral("peak %1 MiB, allowed %2 MiB").arg(peak >> 20).arg(allowed >> 20)));
}

int main(int argc, char* argv[]) {
    // A print of the window under test runs in a job of this program's own.
    if (korvel::isPrintJob(argc, argv)) {
        korvel::runPrintJob();
    }
    // Large blocks go back to the system as soon as they are freed, so the peak counts what the
    // program holds rather than what the heap keeps for reuse.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    // Made after mallopt(), so the toolkit's own allocations follow the threshold as well. Setting
    // it by hand also stops glibc from raising it as large blocks are freed.
    QApplication application(argc, argv);
    korvel::setUpApplication();
    TestStorm test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_storm.moc"
