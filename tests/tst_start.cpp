// What the program's start leaves out, read from the process's own mappings once its window is
// shown: the libraries the toolkit would load for nothing the program uses (Mesa's EGL where the
// compositor draws the title bar, GLX's drivers under GTK's theme, an input method), and on a
// compositor that draws no title bars, that Qt still draws its own; and under GTK's theme, that GTK
// looks for no accessibility bus.
#include "TestMain.h"
#include "mainwindow/FrmKorvel.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTest>
#include <QWindow>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <poll.h>
#include <stop_token>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <xcb/xcb.h>

using namespace korvel;

namespace {

// The files the process has mapped.
QSet<QString> mappedFiles() {
    QFile maps{QStringLiteral("/proc/self/maps")};
    if (!maps.open(QIODevice::ReadOnly)) {
        qFatal("cannot read /proc/self/maps");
    }
    QSet<QString> files;
    for (const QByteArray& line : maps.readAll().split('\n')) {
        const qsizetype slash = line.indexOf('/');
        if (slash >= 0) {
            files.insert(QString::fromLocal8Bit(line.mid(slash)));
        }
    }
    return files;
}

bool onWayland() {
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

// The run's compositor draws the windows' title bars: sway does, weston leaves them to Qt.
bool compositorDecorates() {
    return onWayland() && qEnvironmentVariable("KORVEL_COMPOSITOR") != QLatin1String("weston");
}

bool gtkTheme() {
    return QGuiApplication::platformName() == QLatin1String("xcb") &&
           qEnvironmentVariable("QT_QPA_PLATFORMTHEME") == QLatin1String("gtk3");
}

// A socket that listens at a path of the test's own folder.
int listeningSocket(const QByteArray& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || path.size() >= static_cast<qsizetype>(sizeof(address.sun_path))) {
        qFatal("no socket for %s", path.constData());
    }
    std::copy(path.begin(), path.end(), address.sun_path);
    ::unlink(path.constData());
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(fd, 4) != 0) {
        qFatal("cannot listen on %s", path.constData());
    }
    return fd;
}

// An input method that takes connections and never answers: were its plugin loaded, the
// application would wait for it for ever before its window showed.
class SilentInputMethod {
public:
    SilentInputMethod() : m_fd(listeningSocket(qgetenv("TMPDIR") + "/silent-ibus")) {
        qputenv("IBUS_ADDRESS", "unix:path=" + qgetenv("TMPDIR") + "/silent-ibus");
    }
    ~SilentInputMethod() { ::close(m_fd); }
    SilentInputMethod(const SilentInputMethod&) = delete;
    SilentInputMethod& operator=(const SilentInputMethod&) = delete;

private:
    int m_fd;
};

// An accessibility bus where GTK's bridge looks for one first on X11, the root window's
// AT_SPI_BUS property (Qt's own bridge asks the session bus, which leads nowhere here). It counts
// the connections and closes each, so a bridge gives up at once.
class CountingAccessibilityBus {
public:
    CountingAccessibilityBus() : m_fd(listeningSocket(qgetenv("TMPDIR") + "/a11y-bus")) {
        const QByteArray address = "unix:path=" + qgetenv("TMPDIR") + "/a11y-bus";
        xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(connection) != 0) {
            qFatal("cannot reach the test's X server");
        }
        const char* name = "AT_SPI_BUS";
        const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom{
            xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, 10, name), nullptr),
            &std::free};
        if (atom == nullptr) {
            qFatal("no atom %s", name);
        }
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, screen->root, atom->atom,
                            XCB_ATOM_STRING, 8, static_cast<std::uint32_t>(address.size()),
                            address.constData());
        std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
        xcb_disconnect(connection);
        m_taker = std::jthread{[this](const std::stop_token& stop) {
            while (!stop.stop_requested()) {
                pollfd waiting{m_fd, POLLIN, 0};
                if (::poll(&waiting, 1, 50) == 1) {
                    const int client = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
                    if (client >= 0) {
                        ++m_connections;
                        ::close(client);
                    }
                }
            }
        }};
    }
    ~CountingAccessibilityBus() {
        m_taker = {};
        ::close(m_fd);
    }
    CountingAccessibilityBus(const CountingAccessibilityBus&) = delete;
    CountingAccessibilityBus& operator=(const CountingAccessibilityBus&) = delete;

    [[nodiscard]] int connections() const { return m_connections; }

private:
    int m_fd;
    std::atomic<int> m_connections{0};
    std::jthread m_taker;
};

std::unique_ptr<CountingAccessibilityBus>& accessibilityBus() {
    static std::unique_ptr<CountingAccessibilityBus> bus;
    return bus;
}

} // namespace

class TestStart : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void loadsNothingForNothing_data();
    void loadsNothingForNothing();
    void qtDrawsTheTitleBarWhereTheCompositorDoesNot();
    void gtkLooksForNoAccessibilityBus();

private:
    std::unique_ptr<FrmKorvel> m_window;
};

void TestStart::initTestCase() {
    m_window = std::make_unique<FrmKorvel>();
    QVERIFY(!m_window->failed());
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

void TestStart::loadsNothingForNothing_data() {
    QTest::addColumn<QString>("pattern"); // of a mapped file's name
    QTest::addColumn<bool>("applies");
    // libEGL.so.1 and libGLX.so.0, the dispatchers QtGui links, are mapped everywhere; the
    // drivers behind them are what costs.
    const QString drivers = QStringLiteral("/(libEGL_mesa|libGLX_mesa|libLLVM|libgallium)[^/]*$|"
                                           "_dri\\.so$");
    QTest::newRow("Mesa's EGL where the compositor draws the title bar")
        << drivers << compositorDecorates();
    QTest::newRow("GLX's drivers under GTK's theme") << drivers << gtkTheme();
    // Qt's Wayland client falls back on the compose table, which reaches no server.
    QTest::newRow("an input method, though the window takes no text")
        << QStringLiteral("/platforminputcontexts/(?!libcomposeplatforminputcontextplugin)")
        << true;
}

void TestStart::loadsNothingForNothing() {
    QFETCH(QString, pattern);
    QFETCH(bool, applies);
    if (!applies) {
        QSKIP("not on this platform and desktop");
    }
    const QRegularExpression loaded{pattern};
    QVERIFY(loaded.isValid());
    const QSet<QString> files = mappedFiles();
    for (const QString& file : files) {
        QVERIFY2(!loaded.match(file).hasMatch(), qPrintable(file));
    }
}

void TestStart::qtDrawsTheTitleBarWhereTheCompositorDoesNot() {
    if (!onWayland() || compositorDecorates()) {
        QSKIP("only on a Wayland compositor that draws no title bars");
    }
    const QMargins frame = m_window->windowHandle()->frameMargins();
    QVERIFY2(frame.top() > frame.bottom(), "no title bar above the window");
}

void TestStart::gtkLooksForNoAccessibilityBus() {
    if (!gtkTheme()) {
        QSKIP("only under GTK's theme");
    }
    QVERIFY(accessibilityBus() != nullptr);
    // The bridge connects while the application object is made, before the window shows.
    QCOMPARE(accessibilityBus()->connections(), 0);
}

int main(int argc, char* argv[]) {
    std::unique_ptr<SilentInputMethod> inputMethod;
    if (qEnvironmentVariable("QT_IM_MODULE") == QLatin1String("ibus")) {
        inputMethod = std::make_unique<SilentInputMethod>();
    }
    if (qEnvironmentVariable("QT_QPA_PLATFORMTHEME") == QLatin1String("gtk3") &&
        qEnvironmentVariableIsSet("DISPLAY")) {
        accessibilityBus() = std::make_unique<CountingAccessibilityBus>();
    }
    if (!prepareStart(argc, argv)) {
        return 1;
    }
    QApplication application(argc, argv);
    setUpApplication();
    TestStart test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_start.moc"
