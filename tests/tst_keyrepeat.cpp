// A held shortcut that does not repeat is one use of its command, on X11 also where the toolkit
// leaves a repeat unmarked: an ordinary release and press of the key, with the X server's one
// timestamp, while the key is never let go. Held Ctrl+X clears once (a stroke drawn during the
// hold stays), held Ctrl+P makes one job in a print scheduler of the test's own. The repeats come
// three ways: handed to the toolkit as its X11 platform hands them over when it misses the mark;
// sent through the X server as such a pair, each press only once the release before it has been
// delivered (so the toolkit cannot find the press queued, as it does when it marks); and the X
// server's own auto-repeat of a key held through its test extension. Two real presses a
// millisecond apart stay two uses.
#include "PrivateCupsServer.h"
#include "ProcessTesting.h"
#include "TestMain.h"
#include "WindowTesting.h"
#include "mainwindow/FrmKorvel.h"
#include "runtime/Canvas.h"

#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QKeyEvent>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>
#include <cstdlib>
#include <functional>
#include <memory>
#include <qpa/qwindowsysteminterface.h>
#include <vector>
#include <xcb/xcb.h>

using namespace korvel;
using korvel::test::PrivateCupsServer;

namespace {

constexpr int JobTimeoutMs = 30'000;
// The X server's repeat of a held key comes after its delay (660 ms by default), then 25 a second.
constexpr int ServerRepeatTimeoutMs = 20'000;
constexpr int Repeats = 12;
// Any two X times the X server has already passed, apart by a keyboard's repeat interval.
constexpr quint64 FirstPressTime = 1'000;
constexpr quint64 RepeatInterval = 33;
// The X keycodes of the keys in the X server's default keymap (evdev).
[[nodiscard]] quint32 keycodeOf(Qt::Key key) {
    switch (key) {
    case Qt::Key_Control:
        return 37;
    case Qt::Key_X:
        return 53;
    case Qt::Key_P:
        return 33;
    default:
        return 0;
    }
}

#define QVERIFY_OK(expression)                                                                     \
    do {                                                                                           \
        const Status status_ = (expression);                                                       \
        QVERIFY2(status_.ok(), status_.message().c_str());                                         \
    } while (false)

enum class Path { WindowSystemInterface, SentThroughTheXServer, XServersOwnRepeat };
enum class Command { Clear, Print };

// The key events the application's windows get, as the platform delivers them: a press is seen
// as its shortcut override, which comes first and also for a press a shortcut takes.
class KeyRecorder : public QObject {
public:
    struct Key {
        bool press = false;
        int key = 0;
        quint32 scanCode = 0;
        quint64 timestamp = 0;
        bool autoRepeat = false;
    };

    KeyRecorder() { QCoreApplication::instance()->installEventFilter(this); }
    ~KeyRecorder() override { QCoreApplication::instance()->removeEventFilter(this); }
    KeyRecorder(const KeyRecorder&) = delete;
    KeyRecorder& operator=(const KeyRecorder&) = delete;

    [[nodiscard]] const std::vector<Key>& keys() const { return m_keys; }

    [[nodiscard]] bool saw(bool press, int key, quint64 timestamp) const {
        for (const Key& seen : m_keys) {
            if (seen.press == press && seen.key == key && seen.timestamp == timestamp) {
                return true;
            }
        }
        return false;
    }
    [[nodiscard]] int presses(int key) const { return count(key, false); }
    // Presses after the first that came without the mark.
    [[nodiscard]] int unmarkedRepeats(int key) const { return count(key, true) - 1; }
    [[nodiscard]] bool released(int key) const {
        for (const Key& seen : m_keys) {
            if (!seen.press && seen.key == key) {
                return true;
            }
        }
        return false;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const QEvent::Type type = event->type();
        if ((type == QEvent::ShortcutOverride || type == QEvent::KeyRelease) &&
            qobject_cast<QWindow*>(watched) != nullptr) {
            const auto* key = static_cast<const QKeyEvent*>(event);
            m_keys.push_back({type == QEvent::ShortcutOverride, key->key(), key->nativeScanCode(),
                              key->timestamp(), key->isAutoRepeat()});
        }
        return false;
    }

private:
    [[nodiscard]] int count(int key, bool unmarkedOnly) const {
        int presses = 0;
        for (const Key& seen : m_keys) {
            presses += seen.press && seen.key == key && !(unmarkedOnly && seen.autoRepeat) ? 1 : 0;
        }
        return presses;
    }

    std::vector<Key> m_keys;
};

// A connection of the test's own to the X server, which sends key events to a window as the
// server delivers them (marked as sent; the toolkit reads their modifiers from their state).
class XConnection {
public:
    XConnection() : m_connection(xcb_connect(nullptr, nullptr)) {}
    ~XConnection() { xcb_disconnect(m_connection); }
    XConnection(const XConnection&) = delete;
    XConnection& operator=(const XConnection&) = delete;

    [[nodiscard]] bool ok() const { return xcb_connection_has_error(m_connection) == 0; }

    [[nodiscard]] bool sendKey(QWindow* window, bool press, quint32 keycode, quint64 time) {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
        xcb_key_press_event_t key{};
        key.response_type = press ? XCB_KEY_PRESS : XCB_KEY_RELEASE;
        key.detail = static_cast<xcb_keycode_t>(keycode);
        key.time = static_cast<xcb_timestamp_t>(time);
        key.root = screen->root;
        key.event = static_cast<xcb_window_t>(window->winId());
        key.child = XCB_NONE;
        key.state = XCB_MOD_MASK_CONTROL;
        key.same_screen = 1;
        static_assert(sizeof key == 32);
        const xcb_void_cookie_t cookie =
            xcb_send_event_checked(m_connection, 0, key.event,
                                   press ? XCB_EVENT_MASK_KEY_PRESS : XCB_EVENT_MASK_KEY_RELEASE,
                                   reinterpret_cast<const char*>(&key));
        xcb_generic_error_t* error = xcb_request_check(m_connection, cookie);
        std::free(error);
        return error == nullptr;
    }

private:
    xcb_connection_t* m_connection;
};

bool runXdotool(const QStringList& arguments) {
    const ToolRun run = runProgram(QStringLiteral("xdotool"), arguments);
    if (!run.ok) {
        qWarning("%s", qPrintable(run.failure));
    }
    return run.ok;
}

} // namespace

Q_DECLARE_METATYPE(Path)
Q_DECLARE_METATYPE(Command)

class TestKeyRepeat : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void heldShortcutIsUsedOnce_data();
    void heldShortcutIsUsedOnce();
    void pressesAMillisecondApartAreTwoUses_data();
    void pressesAMillisecondApartAreTwoUses();

private:
    // The window active, with the keyboard focus on a button.
    void focusAControl();
    // Holds Ctrl and the key: the first press, then the repeats, calling during() after the
    // first press, then the release.
    void hold(Path path, Qt::Key key, const std::function<void()>& during);
    // A press or release of the key on the window, the window system's own way, with no mark.
    void sendKey(Path path, bool press, Qt::Key key, quint64 time);

    std::unique_ptr<PrivateCupsServer> m_server;
    std::unique_ptr<FrmKorvel> m_window;
    std::unique_ptr<XConnection> m_x;
    KeyRecorder* m_recorder = nullptr;
};

void TestKeyRepeat::initTestCase() {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        QSKIP("the unmarked repeat is the toolkit's X11 platform's");
    }
    if (QFileInfo{QStringLiteral(KORVEL_CUPSD)}.isExecutable()) {
        m_server = std::make_unique<PrivateCupsServer>();
        QVERIFY_OK(m_server->start());
        QVERIFY_OK(m_server->addPrinter(true));
    }
    m_x = std::make_unique<XConnection>();
    QVERIFY(m_x->ok());
    m_window = std::make_unique<FrmKorvel>();
    m_window->show();
    m_window->activateWindow();
    QVERIFY(waitUntilActive(m_window.get()));
}

void TestKeyRepeat::cleanupTestCase() {
    m_window.reset();
    m_x.reset();
    if (m_server != nullptr) {
        QVERIFY_OK(m_server->stop());
    }
}

void TestKeyRepeat::heldShortcutIsUsedOnce_data() {
    QTest::addColumn<Path>("path");
    QTest::addColumn<Command>("command");
    const std::pair<const char*, Path> paths[] = {
        {"unmarked, through the window system interface", Path::WindowSystemInterface},
        {"unmarked, sent through the X server", Path::SentThroughTheXServer},
        {"the X server's own repeat", Path::XServersOwnRepeat},
    };
    for (const auto& [name, path] : paths) {
        QTest::addRow("Ctrl+X, %s", name) << path << Command::Clear;
        QTest::addRow("Ctrl+P, %s", name) << path << Command::Print;
    }
}

void TestKeyRepeat::heldShortcutIsUsedOnce() {
    QFETCH(Path, path);
    QFETCH(Command, command);
    if (command == Command::Print && m_server == nullptr) {
        QSKIP(KORVEL_CUPSD " is not installed (Debian package cups-daemon)");
    }
    focusAControl();
    if (QTest::currentTestFailed()) {
        return;
    }
    const bool clear = command == Command::Clear;
    auto* action = m_window->findChild<QAction*>(clear ? QStringLiteral("mnuFileClear")
                                                       : QStringLiteral("mnuFilePrint"));
    QVERIFY(action != nullptr);
    QVERIFY(!action->autoRepeat());
    Canvas* canvas = m_window->canvas();
    const auto drag = [canvas](int y) {
        QTest::mousePress(canvas, Qt::LeftButton, {}, QPoint(50, y));
        QTest::mouseMove(canvas, QPoint(250, y));
        QTest::mouseRelease(canvas, Qt::LeftButton, {}, QPoint(250, y));
    };
    constexpr QRgb Black = 0xFF000000U;
    constexpr QRgb White = 0xFFFFFFFFU;
    drag(50);
    QCOMPARE(canvas->image().pixel(150, 50), Black);

    PrivateCupsServer::JobCounts before;
    if (!clear) {
        QVERIFY_OK(m_server->jobCounts(before));
    }
    KeyRecorder recorder;
    m_recorder = &recorder;
    QSignalSpy used(action, &QAction::triggered);
    const Qt::Key key = clear ? Qt::Key_X : Qt::Key_P;
    hold(path, key, [&] {
        if (clear) {
            // The first press cleared; a stroke drawn while the key is held stays.
            QCOMPARE(canvas->image().pixel(150, 50), White);
            drag(80);
            QCOMPARE(canvas->image().pixel(150, 80), Black);
        }
    });
    m_recorder = nullptr;
    if (QTest::currentTestFailed()) {
        return;
    }
    qInfo("%d presses, %d of the repeats unmarked; used %d times", recorder.presses(key),
          recorder.unmarkedRepeats(key), static_cast<int>(used.count()));
    QCOMPARE_GT(recorder.presses(key), Repeats);
    QCOMPARE(used.count(), 1);
    if (clear) {
        QCOMPARE(canvas->image().pixel(150, 80), Black);
    } else {
        // The one print ends, and is the one job.
        QVERIFY(QTest::qWaitFor([] { return QApplication::overrideCursor() == nullptr; },
                                JobTimeoutMs));
        PrivateCupsServer::JobCounts after;
        QVERIFY_OK(m_server->jobCounts(after));
        QCOMPARE(after.total(), before.total() + 1);
    }
}

// Two presses of Ctrl+X, the second a millisecond after the release of the first: two uses.
void TestKeyRepeat::pressesAMillisecondApartAreTwoUses_data() {
    QTest::addColumn<Path>("path");
    QTest::newRow("through the window system interface") << Path::WindowSystemInterface;
    QTest::newRow("sent through the X server") << Path::SentThroughTheXServer;
}

void TestKeyRepeat::pressesAMillisecondApartAreTwoUses() {
    QFETCH(Path, path);
    focusAControl();
    if (QTest::currentTestFailed()) {
        return;
    }
    auto* clear = m_window->findChild<QAction*>(QStringLiteral("mnuFileClear"));
    QVERIFY(clear != nullptr);
    KeyRecorder recorder;
    m_recorder = &recorder;
    QSignalSpy used(clear, &QAction::triggered);
    const bool control = path == Path::WindowSystemInterface;
    const quint64 time = FirstPressTime;
    if (control) {
        sendKey(path, true, Qt::Key_Control, time);
    }
    sendKey(path, true, Qt::Key_X, time);
    sendKey(path, false, Qt::Key_X, time + 50);
    sendKey(path, true, Qt::Key_X, time + 51);
    sendKey(path, false, Qt::Key_X, time + 100);
    if (control) {
        sendKey(path, false, Qt::Key_Control, time + 100);
    }
    m_recorder = nullptr;
    QCOMPARE(used.count(), 2);
}

void TestKeyRepeat::focusAControl() {
    m_window->activateWindow();
    QVERIFY(waitUntilActive(m_window.get()));
    auto* focused = m_window->findChild<QWidget*>(QStringLiteral("Command2"));
    QVERIFY(focused != nullptr);
    focused->setFocus(Qt::TabFocusReason);
    QTRY_COMPARE(QApplication::focusWidget(), focused);
}

void TestKeyRepeat::sendKey(Path path, bool press, Qt::Key key, quint64 time) {
    const quint32 keycode = keycodeOf(key);
    if (path == Path::WindowSystemInterface) {
        // As the X11 platform hands a key event over: the X keycode, the X time, and no mark.
        const Qt::KeyboardModifiers modifiers =
            key == Qt::Key_Control && press ? Qt::NoModifier : Qt::ControlModifier;
        const QString text =
            key == Qt::Key_Control ? QString() : QString(QChar(key - Qt::Key_A + 1));
        QWindowSystemInterface::handleExtendedKeyEvent(
            m_window->windowHandle(), time, press ? QEvent::KeyPress : QEvent::KeyRelease, key,
            modifiers, keycode, 0, XCB_MOD_MASK_CONTROL, text);
        QWindowSystemInterface::flushWindowSystemEvents();
        QVERIFY(m_recorder->saw(press, key, time));
        return;
    }
    // Each event only once the one before it has been delivered, so that the toolkit never
    // finds a press already queued as it handles the release before it.
    QVERIFY(m_x != nullptr && m_x->ok());
    QVERIFY(m_x->sendKey(m_window->windowHandle(), press, keycode, time));
    QTRY_VERIFY(m_recorder->saw(press, key, time));
}

void TestKeyRepeat::hold(Path path, Qt::Key key, const std::function<void()>& during) {
    if (path == Path::XServersOwnRepeat) {
        const QString name = key == Qt::Key_X ? QStringLiteral("ctrl+x") : QStringLiteral("ctrl+p");
        QVERIFY(runXdotool({QStringLiteral("keydown"), name}));
        // A failure does not leave the key held for the rest of the run.
        auto letGo = qScopeGuard([&name] { runXdotool({QStringLiteral("keyup"), name}); });
        QTRY_VERIFY(m_recorder->presses(key) >= 1);
        during();
        QTRY_VERIFY_WITH_TIMEOUT(m_recorder->presses(key) > Repeats, ServerRepeatTimeoutMs);
        letGo.dismiss();
        QVERIFY(runXdotool({QStringLiteral("keyup"), name}));
        QTRY_VERIFY(m_recorder->released(Qt::Key_Control));
        return;
    }
    // Sent through the X server, the events carry Ctrl in their state; the toolkit's interface
    // is given Ctrl's own press and release too.
    const bool control = path == Path::WindowSystemInterface;
    if (control) {
        sendKey(path, true, Qt::Key_Control, FirstPressTime);
    }
    sendKey(path, true, key, FirstPressTime);
    during();
    for (int i = 1; i <= Repeats && !QTest::currentTestFailed(); ++i) {
        const quint64 time = FirstPressTime + i * RepeatInterval;
        sendKey(path, false, key, time);
        sendKey(path, true, key, time);
    }
    const quint64 end = FirstPressTime + (Repeats + 1) * RepeatInterval;
    sendKey(path, false, key, end);
    if (control) {
        sendKey(path, false, Qt::Key_Control, end);
    }
}

KORVEL_TEST_MAIN(TestKeyRepeat)

#include "tst_keyrepeat.moc"
