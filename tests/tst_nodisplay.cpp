// Starting with no display: one line saying so, naming the variables looked at, status 1, no
// abort and no core. The check looks where Qt would, and lets Qt start wherever a display answers
// or none is needed; where Qt then starts no platform after all (no such plugin, a compositor that
// hangs up), one line with Qt's own reason instead.
#include "platform/Platform.h"

#include <QCoreApplication>
#include <QDir>
#include <QHash>
#include <QLibraryInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <stop_token>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

using namespace korvel;

namespace {

// A listening UNIX socket at a path, as a compositor's or an X server's; closed when destroyed.
// One that hangs up takes every connection and closes it at once, as a compositor that dies.
class Listener {
public:
    enum Answer { Holds, HangsUp };
    explicit Listener(const QString& path, Answer answer = Holds)
        : m_fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray name = QFile::encodeName(path);
        if (m_fd < 0 || name.size() >= static_cast<qsizetype>(sizeof(address.sun_path))) {
            qFatal("no socket for %s", name.constData());
        }
        std::copy(name.begin(), name.end(), address.sun_path);
        if (::bind(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
            ::listen(m_fd, 4) != 0) {
            qFatal("cannot listen on %s", name.constData());
        }
        if (answer == HangsUp) {
            m_hangingUp = std::jthread{[this](const std::stop_token& stop) {
                while (!stop.stop_requested()) {
                    pollfd waiting{m_fd, POLLIN, 0};
                    if (::poll(&waiting, 1, 50) == 1) {
                        const int client = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
                        if (client >= 0) {
                            ::close(client);
                        }
                    }
                }
            }};
        }
    }
    ~Listener() {
        m_hangingUp = {};
        ::close(m_fd);
    }
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

private:
    int m_fd;
    std::jthread m_hangingUp;
};

// The TCP ports 6000 + N the test holds come from here, the dead X displays from above it: libxcb,
// finding no local socket for a display, tries its TCP port on localhost.
constexpr int FirstHeldPort = 917;
constexpr int FirstDeadDisplay = 950;

// A TCP port of the loopback address held for the test, as an X server's at 6000 + N: listening,
// it takes connections; only bound, it refuses them, as ssh's forwarding that is gone. Either
// way no other process takes the port while the test holds it.
class TcpPort {
public:
    explicit TcpPort(bool listening) : m_fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        for (m_number = FirstHeldPort; m_number < FirstDeadDisplay; ++m_number) {
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            address.sin_port = htons(static_cast<quint16>(6000 + m_number));
            if (::bind(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0 &&
                (!listening || ::listen(m_fd, 4) == 0)) {
                return;
            }
        }
        qFatal("no free X port from 6917 on");
    }
    ~TcpPort() { ::close(m_fd); }
    TcpPort(const TcpPort&) = delete;
    TcpPort& operator=(const TcpPort&) = delete;

    [[nodiscard]] int number() const { return m_number; }

private:
    int m_fd;
    int m_number = 0;
};

// Whether a TCP port of the loopback address takes connections.
bool takesConnections(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<quint16>(port));
    const bool connected =
        fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    ::close(fd);
    return connected;
}

// An X display number with no server on this machine, neither at its socket nor at its TCP port.
QString unusedXDisplay() {
    for (int number = FirstDeadDisplay; number < 1000; ++number) {
        if (!QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(number)) &&
            !takesConnections(6000 + number)) {
            return QStringLiteral(":%1").arg(number);
        }
    }
    qFatal("every X display number from %d on is taken", FirstDeadDisplay);
}

// The program, copied into a folder with a qt.conf whose plugins are the machine's own but for the
// Wayland platforms, as where the package that has them is not installed.
QString programWithoutWaylandPlugin(const QTemporaryDir& folder) {
    const QString program = folder.filePath(QStringLiteral("korvel"));
    const QDir plugins{QLibraryInfo::path(QLibraryInfo::PluginsPath)};
    QDir{folder.path()}.mkpath(QStringLiteral("plugins/platforms"));
    for (const QString& plugin :
         QDir{plugins.filePath(QStringLiteral("platforms"))}.entryList(QDir::Files)) {
        if (!plugin.contains(QLatin1String("wayland"))) {
            QFile::link(plugins.filePath(QStringLiteral("platforms/") + plugin),
                        folder.filePath(QStringLiteral("plugins/platforms/") + plugin));
        }
    }
    QFile conf{folder.filePath(QStringLiteral("qt.conf"))};
    if (!QFile::copy(QStringLiteral(KORVEL_PROGRAM), program) || !conf.open(QIODevice::WriteOnly) ||
        conf.write("[Paths]\nPlugins = " + QFile::encodeName(folder.filePath("plugins")) + '\n') <
            0) {
        qFatal("cannot make a program without the Wayland plugin in %s", qPrintable(folder.path()));
    }
    return program;
}

} // namespace

class TestNoDisplay : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void looksWhereQtWould_data();
    void looksWhereQtWould();
    void theRunsOwnDisplayIsFound();
    void theProgramSaysSoAndEnds_data();
    void theProgramSaysSoAndEnds();

private:
    QTemporaryDir m_runtime; // an XDG_RUNTIME_DIR with one compositor socket, "live"
    std::unique_ptr<Listener> m_compositor;
    std::unique_ptr<Listener> m_xServer;
    std::unique_ptr<Listener> m_dyingCompositor;
    std::unique_ptr<TcpPort> m_networkXServer;
    std::unique_ptr<TcpPort> m_refusingPort;
    [[nodiscard]] QString refusingNetworkDisplay() const {
        // By address: in the test roots localhost is ::1 first, where no port is held.
        return QStringLiteral("127.0.0.1:%1.0").arg(m_refusingPort->number());
    }
};

void TestNoDisplay::initTestCase() {
    QVERIFY(m_runtime.isValid());
    m_compositor = std::make_unique<Listener>(m_runtime.filePath(QStringLiteral("live")));
    m_xServer = std::make_unique<Listener>(m_runtime.filePath(QStringLiteral("x")));
    m_dyingCompositor =
        std::make_unique<Listener>(m_runtime.filePath(QStringLiteral("dying")), Listener::HangsUp);
    m_networkXServer = std::make_unique<TcpPort>(true);
    m_refusingPort = std::make_unique<TcpPort>(false);
}

void TestNoDisplay::looksWhereQtWould_data() {
    QTest::addColumn<QStringList>("variables"); // NAME=VALUE; XDG_RUNTIME_DIR is the test's
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("opens");
    const QString deadX = unusedXDisplay();
    // The socket file is named "x" alone; the ":0" after it is the display part of the name and
    // not part of the file's path.
    const QString liveX = m_runtime.filePath(QStringLiteral("x")) + QStringLiteral(":0");
    const QString liveWayland = m_runtime.filePath(QStringLiteral("live"));

    QTest::newRow("nothing set") << QStringList{} << QStringList{} << false;
    QTest::newRow("offscreen needs no display")
        << QStringList{"QT_QPA_PLATFORM=offscreen"} << QStringList{} << true;
    // True in the last column means only that no message is returned and Qt may start, not that a
    // display was found.
    QTest::newRow("another platform is left to Qt")
        << QStringList{"QT_QPA_PLATFORM=eglfs"} << QStringList{} << true;
    QTest::newRow("a compositor in the runtime folder")
        << QStringList{"WAYLAND_DISPLAY=live"} << QStringList{} << true;
    // The empty XDG_RUNTIME_DIR replaces the test's own, so the compositor can be reached through
    // its full path alone.
    QTest::newRow("a compositor by its full path")
        << QStringList{"WAYLAND_DISPLAY=" + liveWayland, "XDG_RUNTIME_DIR="} << QStringList{}
        << true;
    QTest::newRow("no compositor under that name")
        << QStringList{"WAYLAND_DISPLAY=gone"} << QStringList{} << false;
    QTest::newRow("a compositor handed over as a socket")
        << QStringList{"WAYLAND_SOCKET=5"} << QStringList{} << true;
    QTest::newRow("a compositor, but only X11 asked for")
        << QStringList{"WAYLAND_DISPLAY=live", "QT_QPA_PLATFORM=xcb"} << QStringList{} << false;
    QTest::newRow("an X display with no server")
        << QStringList{"DISPLAY=" + deadX} << QStringList{} << false;
    QTest::newRow("an X server's socket by path")
        << QStringList{"DISPLAY=" + liveX} << QStringList{} << true;
    // The run's own X server, when there is one, by its number written with a leading zero.
    const QString ownX = qEnvironmentVariable("DISPLAY");
    if (ownX.startsWith(QLatin1Char(':'))) {
        // A run on ":99" gives ":099", which has to lead to the same server. The row is left out
        // when DISPLAY is unset or begins with a host.
        QTest::newRow("a display number with a leading zero")
            << QStringList{"DISPLAY=:0" + ownX.mid(1), "QT_QPA_PLATFORM=xcb"} << QStringList{}
            << true;
    }
    QTest::newRow("a network X display that answers")
        << QStringList{QStringLiteral("DISPLAY=127.0.0.1:%1.0").arg(m_networkXServer->number())}
        << QStringList{} << true;
    QTest::newRow("ssh's forwarded display, not there")
        << QStringList{"DISPLAY=" + refusingNetworkDisplay()} << QStringList{} << false;
    QTest::newRow("an address form of libxcb's own is left to Qt")
        << QStringList{"DISPLAY=tcp/far.example:0"} << QStringList{} << true;
    // WAYLAND_DISPLAY is not set and the X display has no server, so neither entry of the list can
    // open.
    QTest::newRow("both of a list without display")
        << QStringList{"QT_QPA_PLATFORM=wayland;xcb", "DISPLAY=" + deadX} << QStringList{} << false;
    QTest::newRow("the second of a list answers")
        << QStringList{"QT_QPA_PLATFORM=xcb;wayland", "WAYLAND_DISPLAY=live"} << QStringList{}
        << true;
    // Each source alone would give a different answer: offscreen would start, while wayland finds
    // no compositor. The expected false therefore shows which of them was used.
    QTest::newRow("-platform wins over the variable")
        << QStringList{"QT_QPA_PLATFORM=offscreen"} << QStringList{"-platform", "wayland"} << false;
    QTest::newRow("--platform offscreen")
        << QStringList{} << QStringList{"--platform", "offscreen"} << true;
    // DISPLAY names a live server and the argument a dead one, so false can only come from the
    // argument.
    QTest::newRow("-display wins over DISPLAY")
        << QStringList{"DISPLAY=" + liveX, "QT_QPA_PLATFORM=xcb"} << QStringList{"-display", deadX}
        << false;
    QTest::newRow("other arguments are ignored")
        << QStringList{} << QStringList{"--help", "drawing.png"} << false;
}

void TestNoDisplay::looksWhereQtWould() {
#ifdef KORVEL_WITHOUT_NO_DISPLAY
    QSKIP("the check is left out: only the program's own rows count");
#endif
    QFETCH(QStringList, variables);
    QFETCH(QStringList, arguments);
    QFETCH(bool, opens);
    QHash<QByteArray, QByteArray> environment{
        {"XDG_RUNTIME_DIR", QFile::encodeName(m_runtime.path())}};
    for (const QString& pair : variables) {
        const auto equals = pair.indexOf(QLatin1Char('='));
        environment.insert(pair.left(equals).toUtf8(), pair.mid(equals + 1).toUtf8());
    }
    std::vector<QByteArray> storage{QByteArray{"korvel"}};
    for (const QString& argument : arguments) {
        storage.push_back(argument.toUtf8());
    }
    std::vector<const char*> argv;
    for (const QByteArray& argument : storage) {
        argv.push_back(argument.constData());
    }
    argv.push_back(nullptr);

    const auto message =
        noDisplayMessage(static_cast<int>(storage.size()), argv.data(), [&](const char* name) {
            const auto found = environment.constFind(QByteArray{name});
            return found == environment.cend() ? nullptr : found->constData();
        });
    QCOMPARE(!message.has_value(), opens);
    if (message) {
        const QString text = QString::fromStdString(*message);
        QVERIFY2(!text.contains(QLatin1Char('\n')), qPrintable(text));
        for (const char* variable :
             {"QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR", "DISPLAY"}) {
            QVERIFY2(text.contains(QLatin1String(variable)), qPrintable(text));
        }
    }
}

void TestNoDisplay::theRunsOwnDisplayIsFound() {
#ifdef KORVEL_WITHOUT_NO_DISPLAY
    QSKIP("the check is left out: only the program's own rows count");
#endif
    // Offscreen, the run's X server or its compositor, as the runner set them up.
    const char* argv[] = {"korvel", nullptr};
    const auto message = noDisplayMessage(1, argv);
    QVERIFY2(!message, message ? message->c_str() : "");
}

void TestNoDisplay::theProgramSaysSoAndEnds_data() {
    QTest::addColumn<QStringList>("variables"); // an empty value leaves the variable unset
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("waylandPlugin");
    QTest::addColumn<QString>("begins");
    QTest::addColumn<QString>("named");
    QTest::addColumn<int>("starts");
    const QString noDisplay = QStringLiteral("korvel: no display could be opened (");
    const QString dying = "WAYLAND_DISPLAY=" + m_runtime.filePath(QStringLiteral("dying"));
    QTest::newRow("no variables") << QStringList{} << QStringList{} << true << noDisplay
                                  << "DISPLAY unset" << 1;
    QTest::newRow("X11 asked for, no server")
        << QStringList{"QT_QPA_PLATFORM=xcb", "DISPLAY=" + unusedXDisplay()} << QStringList{}
        << true << noDisplay << "QT_QPA_PLATFORM \"xcb\"" << 1;
    QTest::newRow("Wayland asked for, no compositor")
        << QStringList{"QT_QPA_PLATFORM=wayland", "WAYLAND_DISPLAY=gone"} << QStringList{} << true
        << noDisplay << "WAYLAND_DISPLAY \"gone\"" << 1;
    // libwayland says so itself, in a line of its own, where Qt tries to connect.
    QTest::newRow("Wayland asked for, no runtime folder")
        << QStringList{"QT_QPA_PLATFORM=wayland", "XDG_RUNTIME_DIR="} << QStringList{} << true
        << noDisplay << "XDG_RUNTIME_DIR unset" << 1;
    QTest::newRow("ssh's forwarded display, not there")
        << QStringList{"QT_QPA_PLATFORM=xcb", "DISPLAY=" + refusingNetworkDisplay()}
        << QStringList{} << true << noDisplay << "DISPLAY \"127.0.0.1:" << 1;
    QTest::newRow("with arguments") << QStringList{} << QStringList{"-platform", "xcb", "--stray"}
                                    << true << noDisplay << "-platform \"xcb\"" << 1;
    // Left to Qt, which cannot start the platform: its reason, in one line.
    QTest::newRow("a platform Qt does not have")
        << QStringList{} << QStringList{"-platform", "nosuch"} << true
        << "korvel: Could not find the Qt platform plugin \"nosuch\""
        << "(platform plugins available: " << 1;
    QTest::newRow("the Wayland plugin missing")
        << QStringList{"QT_QPA_PLATFORM=wayland", dying} << QStringList{} << false
        << "korvel: Could not find the Qt platform plugin \"wayland\""
        << "(platform plugins available: " << 1;
    // Qt's Wayland client says why and ends the program at once; where it says it varies.
    QTest::newRow("a compositor that hangs up at once")
        << QStringList{"QT_QPA_PLATFORM=wayland", dying} << QStringList{} << true << "korvel: "
        << "Wayland" << 10;
}

void TestNoDisplay::theProgramSaysSoAndEnds() {
    QFETCH(QStringList, variables);
    QFETCH(QStringList, arguments);
    QFETCH(bool, waylandPlugin);
    QFETCH(QString, begins);
    QFETCH(QString, named);
    QFETCH(int, starts);
    QTemporaryDir runtime; // no compositor in it
    QVERIFY(runtime.isValid());
    QTemporaryDir programFolder;
    QVERIFY(programFolder.isValid());
    const QString program =
        waylandPlugin ? QStringLiteral(KORVEL_PROGRAM) : programWithoutWaylandPlugin(programFolder);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name :
         {"DISPLAY", "WAYLAND_DISPLAY", "WAYLAND_SOCKET", "QT_QPA_PLATFORM", "XDG_SESSION_TYPE"}) {
        environment.remove(QString::fromLatin1(name));
    }
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    for (const QString& pair : variables) {
        const auto equals = pair.indexOf(QLatin1Char('='));
        if (equals + 1 == pair.size()) {
            environment.remove(pair.left(equals));
        } else {
            environment.insert(pair.left(equals), pair.mid(equals + 1));
        }
    }
    for (int start = 1; start <= starts; ++start) {
        QProcess running;
        running.setProcessEnvironment(environment);
        running.setWorkingDirectory(runtime.path()); // where a core would land
        running.start(program, arguments);
        QVERIFY2(running.waitForFinished(20000), "the program did not end");
        QCOMPARE(running.exitStatus(), QProcess::NormalExit); // no abort, so no core
        QCOMPARE(running.exitCode(), 1);
        const QString error = QString::fromLocal8Bit(running.readAllStandardError());
        const QString said = QStringLiteral("start %1: %2").arg(start).arg(error);
        QVERIFY2(error.startsWith(begins), qPrintable(said));
        QVERIFY2(error.count(QLatin1Char('\n')) == 1 && error.endsWith(QLatin1Char('\n')),
                 qPrintable(said));
        // Qt's own words differ between releases ("The Wayland connection broke", or from 6.8 on
        // the shell integration it could not load on the "wayland" platform).
        QVERIFY2(error.contains(named, Qt::CaseInsensitive), qPrintable(said));
        QVERIFY(running.readAllStandardOutput().isEmpty());
        QVERIFY(QDir{runtime.path()}.entryList(QDir::Files).isEmpty());
    }
}

// Runs the tests under a QCoreApplication, so the test program itself needs no display.
QTEST_GUILESS_MAIN(TestNoDisplay)
#include "tst_nodisplay.moc"
