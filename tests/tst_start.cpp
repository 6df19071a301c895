// What the program's start leaves out, read from the process's own mappings once its window is
// shown: the libraries the toolkit would load for nothing the program uses (Mesa's EGL where the
// compositor draws the title bar, GLX's drivers under GTK's theme, an input method), and on a
// compositor that draws no title bars, that Qt still draws its own.
#include "TestMain.h"
#include "mainwindow/FrmKorvel.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTest>
#include <QWindow>
#include <memory>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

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

} // namespace

class TestStart : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void loadsNothingForNothing_data();
    void loadsNothingForNothing();
    void qtDrawsTheTitleBarWhereTheCompositorDoesNot();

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

// An input method that never answers: an ibus address that takes connections and says nothing.
// Were its plugin loaded, the application would wait for it for ever before its window showed.
class SilentInputMethod {
public:
    SilentInputMethod() {
        if (qEnvironmentVariable("QT_IM_MODULE") != QLatin1String("ibus")) {
            return;
        }
        const QByteArray path = qgetenv("TMPDIR") + "/silent-ibus";
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (m_fd < 0 || path.size() >= static_cast<qsizetype>(sizeof(address.sun_path))) {
            qFatal("no socket for %s", path.constData());
        }
        std::copy(path.begin(), path.end(), address.sun_path);
        ::unlink(path.constData());
        if (::bind(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
            ::listen(m_fd, 4) != 0) {
            qFatal("cannot listen on %s", path.constData());
        }
        qputenv("IBUS_ADDRESS", "unix:path=" + path);
    }
    ~SilentInputMethod() {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    SilentInputMethod(const SilentInputMethod&) = delete;
    SilentInputMethod& operator=(const SilentInputMethod&) = delete;

private:
    int m_fd = -1;
};

int main(int argc, char* argv[]) {
    const SilentInputMethod inputMethod;
    if (!prepareStart(argc, argv)) {
        return 1;
    }
    QApplication application(argc, argv);
    setUpApplication();
    TestStart test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_start.moc"
