// "Print" on the real main window against a CUPS scheduler of the test's own.

#include "FakeIppServer.h"
#include "HangingServer.h"
#include "PrivateCupsServer.h"
#include "ProcessTesting.h"
#include "TestMain.h"
#include "WindowTesting.h"
#include "controls/Swatch.h"
#include "mainwindow/Application.h"
#include "mainwindow/FrmKorvel.h"
#include "printing/PrintQueue.h"
#include "runtime/Canvas.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <cups/cups.h>
#include <fcntl.h>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using korvel::FrmKorvel;
using korvel::Status;
using korvel::test::FakeIppServer;
using korvel::test::PrivateCupsServer;
using Behaviour = FakeIppServer::Behaviour;

namespace {

enum class Trigger { Menu, Shortcut };
// Print servers that fail the prints waiting behind the first one too.
enum class Hostile { ConnectsHang, NeverAnswers, ClosesAfterAnswer, SilentAfterJob };
// applyFault turns each value into calls on the private scheduler. The first two must lead to the
// same message, because without any printer there is no default printer either.
enum class Fault { NoPrinter, NoDefaultPrinter, SchedulerStopped, QueueRejecting };

constexpr int JobTimeoutMs = 30'000;
// The message must come at once, within about a second; this bound only keeps a slow machine
// from failing the test.
constexpr qint64 MessageBoundMs = 5'000;
// A print has one deadline of three seconds, and a job cancelled after it half a second more;
// the bound leaves room for a busy machine and still catches a print that runs on.
constexpr qint64 PrintDeadlineMs = 3'000;
constexpr qint64 SilentServerBoundMs = PrintDeadlineMs + 1'500;
constexpr qint64 CancelledPrintBoundMs = PrintDeadlineMs + 500 + 1'500;
// A job made after the deadline: its answer is waited for two seconds more, then it is cancelled.
constexpr qint64 LateJobBoundMs = PrintDeadlineMs + 2'000 + 500 + 1'500;
// Set when this program is run again to be ended by a signal during a print.
constexpr const char* EndBySignal = "KORVEL_TEST_END_BY_SIGNAL";
// Compared with the whole text of the message box, so a change of wording in the program has to be
// made here too.
constexpr const char* PasswordMessage =
    "The print server asks for a password, and Korvel cannot give one.";

// Evaluates the expression once. On failure QVERIFY2 returns from the function it stands in, so
// the macro fits functions that return void, and a caller of such a function has to ask
// QTest::currentTestFailed() before it goes on.
#define QVERIFY_OK(expression)                                                                     \
    do {                                                                                           \
        const Status status_ = (expression);                                                       \
        QVERIFY2(status_.ok(), status_.message().c_str());                                         \
    } while (false)

// The drawing and every selection: a print leaves all of it as it was.
struct Picture {
    QImage canvas;
    korvel::DrawingState state;
    QColor swatch;
    // The object name of the checked radio button, or empty when none is checked.
    QString checkedOption;
    int slider = 0;
};

// Names the parts that differ, joined by commas, ready to go into a failure message. An empty
// string means the two pictures are equal, and that is what the callers test for.
[[nodiscard]] QString differences(const Picture& before, const Picture& after) {
    QStringList changed;
    if (before.canvas != after.canvas) {
        changed << QStringLiteral("the canvas image");
    }
    const korvel::DrawingState& a = before.state;
    const korvel::DrawingState& b = after.state;
    // The fields are compared one by one, so a field added to DrawingState must be added here as
    // well or a print could change it unnoticed. The positions are compared exactly, since a print
    // has no reason to recompute them.
    if (a.colourIndex != b.colourIndex || a.tool != b.tool || a.buttonDown != b.buttonDown ||
        a.pressX != b.pressX || a.releaseX != b.releaseX || a.pressY != b.pressY ||
        a.releaseY != b.releaseY || a.penWidth != b.penWidth) {
        changed << QStringLiteral("the drawing state");
    }
    if (before.swatch != after.swatch) {
        changed << QStringLiteral("the swatch fill");
    }
    if (before.checkedOption != after.checkedOption) {
        changed << QStringLiteral("the checked option (%1, now %2)")
                       .arg(before.checkedOption, after.checkedOption);
    }
    if (before.slider != after.slider) {
        changed
            << QStringLiteral("the slider value (%1, now %2)").arg(before.slider).arg(after.slider);
    }
    return changed.join(QStringLiteral(", "));
}

// Closes every message box that becomes the active modal widget while it lives, and notes what
// the first one said and how long after the watcher's creation it appeared.
class MessageBoxWatcher : public QObject {
public:
    // The clock starts here, so shownAfterMs() includes the time taken to open the menu or press
    // the key. The timer fires from whichever event loop is running, a message box's own modal
    // loop included, and that lets the box be closed while the code that opened it is still
    // waiting. Create the watcher before the print is triggered.
    MessageBoxWatcher() {
        m_clock.start();
        connect(&m_timer, &QTimer::timeout, this, &MessageBoxWatcher::poll);
        m_timer.start(10);
    }

    [[nodiscard]] int count() const { return m_count; }
    [[nodiscard]] QMessageBox::Icon icon() const { return m_icon; }
    [[nodiscard]] const QString& title() const { return m_title; }
    [[nodiscard]] const QString& text() const { return m_text; }
    [[nodiscard]] qint64 shownAfterMs() const { return m_shownAfterMs; }
    [[nodiscard]] Qt::TextFormat textFormat() const { return m_textFormat; }
    // Whether the busy cursor was still up when the message showed.
    [[nodiscard]] bool busyAtMessage() const { return m_busyAtMessage; }

private:
    void poll() {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // A box that was told to close can still be the active modal widget at the next tick, 10
        // ms later. Skipping it keeps one message from being counted twice.
        if (box == nullptr || box == m_closing) {
            return;
        }
        // Later boxes are still counted and closed, but the details stay those of the first one.
        if (m_count++ == 0) {
            m_shownAfterMs = m_clock.elapsed();
            m_icon = box->icon();
            m_title = box->windowTitle();
            m_text = box->text();
            m_textFormat = box->textFormat();
            // Has to be read before the click below, while the message is still on the screen.
            m_busyAtMessage = QApplication::overrideCursor() != nullptr;
        }
        // Set before the click, so that a poll that runs while the box is closing already knows
        // it.
        m_closing = box;
        if (QAbstractButton* ok = box->button(QMessageBox::Ok)) {
            ok->click();
        } else {
            // A box without an OK button is dismissed too; left open, its modal loop would hold up
            // the test.
            box->reject();
        }
    }

    QTimer m_timer;
    QElapsedTimer m_clock;
    // A QPointer turns null when the box is destroyed, so a later box that happens to get the same
    // address is not taken for the one already closed.
    QPointer<QMessageBox> m_closing;
    int m_count = 0;
    QMessageBox::Icon m_icon = QMessageBox::NoIcon;
    QString m_title;
    QString m_text;
    // Stays -1 when no message came, which would pass an upper bound; the tests therefore compare
    // count() with 1 before they look at the time.
    qint64 m_shownAfterMs = -1;
    Qt::TextFormat m_textFormat = Qt::AutoText;
    bool m_busyAtMessage = false;
};

// Runs a poppler tool on a file and gives its standard output.
[[nodiscard]] Status runTool(const QString& program, const QStringList& arguments,
                             QString& output) {
    // The output is assigned after a successful run and left untouched otherwise. The failure
    // carries the program's name, so the test log shows which tool it was.
    const korvel::ToolRun run = korvel::runProgram(program, arguments, JobTimeoutMs);
    if (!run.ok) {
        return Status::failure(program.toStdString(), run.failure.toStdString());
    }
    output = QString::fromLocal8Bit(run.output);
    return Status::success();
}

// A local socket that takes every connection and never answers.
class SilentServer {
public:
    // A constructor cannot report failure here, so each way of failing leaves m_socket at -1 and
    // listening() false. A caller checks listening() before it relies on the server.
    explicit SilentServer(const QString& path) : m_path(path.toLocal8Bit()) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The comparison is >= because the path needs a terminating null byte: with the 108 bytes
        // that Linux gives sun_path, 107 bytes of path fit and 108 are refused. The structure was
        // zeroed above, so the bytes after the copied path already terminate it.
        if (static_cast<std::size_t>(m_path.size()) >= sizeof(address.sun_path)) {
            return;
        }
        std::memcpy(address.sun_path, m_path.constData(), static_cast<std::size_t>(m_path.size()));
        m_socket = socket(AF_UNIX, SOCK_STREAM, 0);
        // Connections wait in the backlog, accepted by the kernel and never read.
        if (m_socket >= 0 &&
            (bind(m_socket, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
             listen(m_socket, 16) != 0)) {
            // A socket that could not be bound or does not listen is of no use; closing it and
            // storing -1 also keeps the destructor from closing the descriptor again.
            close(m_socket);
            m_socket = -1;
        }
    }
    // Closes the descriptor but leaves the socket file in place; in the test that uses this class
    // the file goes with its temporary folder.
    ~SilentServer() {
        if (m_socket >= 0) {
            close(m_socket);
        }
    }
    // A copy would hold the same descriptor and close it a second time.
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;

    [[nodiscard]] bool listening() const { return m_socket >= 0; }
    [[nodiscard]] const QByteArray& path() const { return m_path; }

private:
    QByteArray m_path;
    int m_socket = -1;
};

// A local socket in front of a print server that passes everything on at once, but for the
// answers after a Create-Job: those it holds until told, as a slow network would, so that the
// program can be closed while the answer to its Create-Job is on its way.
class AnswerHoldingProxy {
public:
    using Clock = std::chrono::steady_clock;

    AnswerHoldingProxy(const QString& path, QByteArray server)
        : m_path(path.toLocal8Bit()), m_server(std::move(server)) {
        m_listener = listenOn(m_path);
        if (m_listener >= 0) {
            m_threads.emplace_back([this] { acceptConnections(); });
        }
    }
    ~AnswerHoldingProxy() {
        m_stopping = true;
        m_changed.notify_all();
        for (std::thread& thread : m_threads) {
            thread.join();
        }
        for (const int socket : m_sockets) {
            close(socket);
        }
        if (m_listener >= 0) {
            close(m_listener);
        }
    }
    AnswerHoldingProxy(const AnswerHoldingProxy&) = delete;
    AnswerHoldingProxy& operator=(const AnswerHoldingProxy&) = delete;

    [[nodiscard]] bool listening() const { return m_listener >= 0; }
    [[nodiscard]] const QByteArray& path() const { return m_path; }
    // A Create-Job has passed; its answer, and every later one, is held.
    [[nodiscard]] bool holding() const {
        const std::lock_guard lock{m_mutex};
        return m_holding;
    }
    // The held answers go on their way this long from now.
    void releaseAfter(std::chrono::milliseconds delay) {
        {
            const std::lock_guard lock{m_mutex};
            m_releaseAt = Clock::now() + delay;
        }
        m_changed.notify_all();
    }

private:
    static constexpr int PollMs = 5;

    [[nodiscard]] static sockaddr_un addressOf(const QByteArray& path) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path.constData(),
                    std::min(static_cast<std::size_t>(path.size()), sizeof address.sun_path - 1));
        return address;
    }
    [[nodiscard]] static int listenOn(const QByteArray& path) {
        const sockaddr_un address = addressOf(path);
        const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (listener >= 0 &&
            (bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
             listen(listener, 16) != 0)) {
            close(listener);
            return -1;
        }
        return listener;
    }

    void acceptConnections() {
        while (!m_stopping) {
            pollfd ready{m_listener, POLLIN, 0};
            if (poll(&ready, 1, PollMs) <= 0) {
                continue;
            }
            const int client = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            const int server = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            const sockaddr_un address = addressOf(m_server);
            if (client < 0 || server < 0 ||
                ::connect(server, reinterpret_cast<const sockaddr*>(&address), sizeof address) !=
                    0) {
                close(client);
                close(server);
                continue;
            }
            // Closed only at the end, so that no number is reused while a thread still uses it.
            m_sockets.push_back(client);
            m_sockets.push_back(server);
            m_threads.emplace_back([this, client, server] { pass(client, server, true); });
            m_threads.emplace_back([this, client, server] { pass(server, client, false); });
        }
    }

    // Whether what has come holds a Create-Job request: an IPP message, after an HTTP header,
    // whose operation is 0x0005.
    [[nodiscard]] static bool holdsCreateJob(const QByteArray& stream) {
        for (qsizetype at = stream.indexOf("\r\n\r\n"); at >= 0;
             at = stream.indexOf("\r\n\r\n", at + 4)) {
            const qsizetype body = at + 4;
            if (stream.size() >= body + 4 && stream.at(body + 2) == 0 &&
                stream.at(body + 3) == IPP_OP_CREATE_JOB) {
                return true;
            }
        }
        return false;
    }

    // Everything from one side to the other; the end of one side ends the other's sending.
    void pass(int from, int to, bool requests) {
        QByteArray stream;
        std::array<char, 16384> chunk{};
        while (!m_stopping) {
            pollfd ready{from, POLLIN, 0};
            if (poll(&ready, 1, PollMs) <= 0) {
                continue;
            }
            const ssize_t got = recv(from, chunk.data(), chunk.size(), 0);
            if (got <= 0) {
                break;
            }
            if (requests) {
                stream.append(chunk.data(), got);
                if (holdsCreateJob(stream)) {
                    const std::lock_guard lock{m_mutex};
                    m_holding = true;
                }
                stream = stream.right(64);
            } else {
                std::unique_lock lock{m_mutex};
                while (m_holding && !m_stopping && Clock::now() < m_releaseAt) {
                    if (m_releaseAt == Clock::time_point::max()) {
                        m_changed.wait(lock);
                    } else {
                        m_changed.wait_until(lock, m_releaseAt);
                    }
                }
            }
            if (send(to, chunk.data(), static_cast<std::size_t>(got), MSG_NOSIGNAL) != got) {
                break;
            }
        }
        shutdown(to, SHUT_WR);
    }

    QByteArray m_path;
    QByteArray m_server;
    int m_listener = -1;
    std::atomic<bool> m_stopping{false};
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_holding = false;
    Clock::time_point m_releaseAt = Clock::time_point::max();
    // Only the acceptor adds to them once it runs; the destructor joins it first.
    std::vector<std::thread> m_threads;
    std::vector<int> m_sockets;
};

// The print jobs this process has started that still run (or wait to be reaped).
[[nodiscard]] int printJobsRunning() {
    int running = 0;
    const QDir tasks{QStringLiteral("/proc/self/task")};
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile children{tasks.filePath(task + QStringLiteral("/children"))};
        if (!children.open(QIODevice::ReadOnly)) {
            continue;
        }
        for (const QByteArray& pid : children.readAll().split(' ')) {
            QFile command{
                QStringLiteral("/proc/%1/cmdline").arg(QString::fromLatin1(pid.trimmed()))};
            if (!pid.trimmed().isEmpty() && command.open(QIODevice::ReadOnly) &&
                command.readAll().contains("--print-job")) {
                ++running;
            }
        }
    }
    return running;
}

// Points the program's prints at a server for the life of the scope, through the environment as
// a user would, and sets one more variable of the environment; both are put back at the end.
class PrintServerScope {
public:
    // The old server is saved in the initialiser list, before the body overwrites the variable.
    // The environment belongs to the whole process, so a scope must be in place before the print
    // is triggered and must last until that print has ended.
    PrintServerScope(const QByteArray& server, const QString& assignment)
        : m_server(qgetenv("CUPS_SERVER")) {
        qputenv("CUPS_SERVER", server);
        // Splits NAME=value at the first equals sign: for "PRINTER=Nope" it is at index 7, which
        // gives the name "PRINTER" and the value "Nope". An empty assignment gives -1 and one that
        // starts with the sign gives 0; both set nothing.
        if (const qsizetype equals = assignment.indexOf(QLatin1Char('=')); equals > 0) {
            m_name = assignment.left(equals).toLocal8Bit();
            qputenv(m_name.constData(), assignment.mid(equals + 1).toLocal8Bit());
        }
    }
    ~PrintServerScope() {
        // The name is empty when the constructor set no second variable, and then there is nothing
        // to remove.
        if (!m_name.isEmpty()) {
            qunsetenv(m_name.constData());
        }
        qputenv("CUPS_SERVER", m_server);
    }
    PrintServerScope(const PrintServerScope&) = delete;
    PrintServerScope& operator=(const PrintServerScope&) = delete;

private:
    QByteArray m_server;
    QByteArray m_name;
};

} // namespace

Q_DECLARE_METATYPE(Trigger)
Q_DECLARE_METATYPE(Fault)
Q_DECLARE_METATYPE(Behaviour)
Q_DECLARE_METATYPE(Hostile)

class PrintingTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test finds these slots by name: initTestCase runs once before the tests, cleanup after
    // each test function and each data row, cleanupTestCase once at the end. A slot ending in
    // _data fills the table for the test of the same name.
    void initTestCase();
    void cleanup();
    void cleanupTestCase();

    void printMakesOneJob_data();
    void printMakesOneJob();
    void failureIsReportedAndRecovered_data();
    void failureIsReportedAndRecovered();
    void heldShortcutPrintsOnce();
    void windowDrawsWhileAPrintWaits();
    void quickPrintsEachMakeOneJob();
    void stoppedPrinterKeepsTheJobUntilStarted();
    void silentServerIsGivenUpQuickly();
    void misbehavingServerIsReported_data();
    void misbehavingServerIsReported();
    void passwordIsDeclined_data();
    void passwordIsDeclined();
    void passwordIsNeverAskedOnATerminal();
    void closeWithPrintsWaitingEndsAtOnce_data();
    void closeWithPrintsWaitingEndsAtOnce();
    void failingServerGivesOneMessage_data();
    void failingServerGivesOneMessage();
    void closeCancelsTheJobTheSchedulerMade();
    void printEndsWithTheProgram();
    void signalEndsThePrintAndCancelsItsJob_data();
    void signalEndsThePrintAndCancelsItsJob();

private:
    [[nodiscard]] Picture picture() const;
    [[nodiscard]] Status makeReady();
    [[nodiscard]] Status applyFault(Fault fault);
    void drawSomething();
    void triggerPrint(Trigger trigger, const QString& focus);
    // The window active, with the keyboard focus on the named control.
    void focusInActiveWindow(const QString& name);
    // Until every print started has ended, its message (if any) shown and closed.
    [[nodiscard]] bool waitUntilPrinted(qint64 boundMs = JobTimeoutMs);
    void printAndExpectOneJob(Trigger trigger, const QString& focus);
    void printWithoutAMessage(Trigger trigger, const QString& focus);
    void expectPrinted(const PrivateCupsServer::JobCounts& before, const Picture& unprinted);
    void verifyPrintedDocument();
    void expectMessage(Trigger trigger, const QString& message, qint64 boundMs);

    // Both live for the whole run and are shared by the tests. The server stays null when
    // initTestCase skips, which is why cleanupTestCase checks it.
    std::unique_ptr<PrivateCupsServer> m_server;
    std::unique_ptr<FrmKorvel> m_window;
};

void PrintingTest::initTestCase() {
    if (!QFileInfo{QStringLiteral(KORVEL_CUPSD)}.isExecutable()) {
        QSKIP(KORVEL_CUPSD " is not installed (Debian package cups-daemon); run script/bootstrap "
                           "test to print");
    }
    korvel::PrintQueue::setJobProgram(KORVEL_PROGRAM);
    // Run again for printEndsWithTheProgram alone, which has a print server of its own.
    if (qEnvironmentVariableIsSet(EndBySignal)) {
        return;
    }
    m_server = std::make_unique<PrivateCupsServer>();
    QVERIFY_OK(m_server->start());
    QVERIFY_OK(m_server->addPrinter(true));

    m_window = std::make_unique<FrmKorvel>();
    m_window->show();
    m_window->activateWindow();
    QVERIFY(korvel::waitUntilActive(m_window.get()));
    drawSomething();
}

void PrintingTest::cleanup() {
    if (m_server == nullptr) {
        return;
    }
    QVERIFY_OK(makeReady());
}

void PrintingTest::cleanupTestCase() {
    // The window goes first, while its print server still runs.
    m_window.reset();
    if (m_server != nullptr) {
        QVERIFY_OK(m_server->stop());
    }
}

Picture PrintingTest::picture() const {
    Picture result;
    result.canvas = m_window->canvas()->image();
    result.state = m_window->drawingState();
    // The control is found by its object name and used at once, so a control renamed in the window
    // has to be renamed here and in picture's other lookups.
    result.swatch = m_window->findChild<korvel::Swatch*>(QStringLiteral("shpColourOne"))->fill();
    for (const QRadioButton* option : m_window->findChildren<QRadioButton*>()) {
        if (option->isChecked()) {
            result.checkedOption = option->objectName();
        }
    }
    result.slider = m_window->findChild<QScrollBar*>(QStringLiteral("HScroll1"))->value();
    return result;
}

// Scheduler running, printer present, default and accepting jobs.
Status PrintingTest::makeReady() {
    // Called after every test, whatever state it left, and so start() has to cope with a scheduler
    // that already runs, and addPrinter() with a printer that already exists.
    if (Status status = m_server->start(); !status.ok()) {
        return status;
    }
    return m_server->addPrinter(true);
}

Status PrintingTest::applyFault(Fault fault) {
    switch (fault) {
    case Fault::NoPrinter:
        return m_server->removePrinter();
    case Fault::NoDefaultPrinter:
        // The printer present at this point is the default one. It is removed and added again
        // without being made the default, so the scheduler ends with a printer but no default.
        if (Status status = m_server->removePrinter(); !status.ok()) {
            return status;
        }
        return m_server->addPrinter(false);
    case Fault::SchedulerStopped:
        return m_server->stop();
    case Fault::QueueRejecting:
        return m_server->setAccepting(false);
    }
    // Each of the four faults returns inside the switch; this is reached with a value that is none
    // of them.
    return Status::failure("applyFault", "unknown fault");
}

// A colour, a tool, a width and a rectangle on the canvas, so that a print has something to
// leave alone.
void PrintingTest::drawSomething() {
    // Taken to prove below that the canvas and the swatch really left their first state. If they
    // had not, a print that reset them would go unnoticed.
    const Picture initial = picture();
    QTest::mouseClick(m_window->findChild<QWidget*>(QStringLiteral("Command5")), Qt::LeftButton);
    QTest::mouseClick(m_window->findChild<QWidget*>(QStringLiteral("optRectangle")),
                      Qt::LeftButton);
    auto* slider = m_window->findChild<QScrollBar*>(QStringLiteral("HScroll1"));
    // A click on the groove right of the thumb: one page step up.
    QTest::mouseClick(slider, Qt::LeftButton, {},
                      QPoint(slider->width() * 3 / 4, slider->height() / 2));

    QWidget* canvas = m_window->canvas();
    // Press, move and release, because the rectangle tool needs both corners: (40, 40) and (160,
    // 120) in canvas pixels.
    QTest::mousePress(canvas, Qt::LeftButton, {}, QPoint(40, 40));
    QTest::mouseMove(canvas, QPoint(160, 120));
    QTest::mouseRelease(canvas, Qt::LeftButton, {}, QPoint(160, 120));

    const Picture drawn = picture();
    QVERIFY(drawn.canvas != initial.canvas);
    QVERIFY(drawn.swatch != initial.swatch);
    QCOMPARE(drawn.checkedOption, QStringLiteral("optRectangle"));
    QCOMPARE_GT(drawn.slider, 1);
}

void PrintingTest::focusInActiveWindow(const QString& name) {
    m_window->activateWindow();
    QVERIFY(korvel::waitUntilActive(m_window.get()));
    auto* target = m_window->findChild<QWidget*>(name);
    QVERIFY2(target != nullptr, qPrintable(name));
    // The focus arrives as it would by the Tab key. It may take a turn of the event loop, hence
    // the retrying comparison that follows.
    target->setFocus(Qt::TabFocusReason);
    QTRY_COMPARE(QApplication::focusWidget(), target);
}

void PrintingTest::triggerPrint(Trigger trigger, const QString& focus) {
    if (trigger == Trigger::Menu) {
        m_window->activateWindow();
        QVERIFY(korvel::waitUntilActive(m_window.get()));
        auto* menu = m_window->findChild<QMenu*>(QStringLiteral("mnuFile"));
        auto* print = m_window->findChild<QAction*>(QStringLiteral("mnuFilePrint"));
        QVERIFY(menu != nullptr && print != nullptr);
        QVERIFY(korvel::openMenu(m_window.get(), menu));
        korvel::chooseMenuItem(menu, print);
        return;
    }
    focusInActiveWindow(focus);
    // A failed QVERIFY inside focusInActiveWindow returns from that function alone; without this
    // check the key would go to whatever widget has the focus, or to none.
    if (QTest::currentTestFailed()) {
        return;
    }
    // Sent to the focused control rather than to the window, so the test also shows that the
    // control does not keep Ctrl+P for itself.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_P, Qt::ControlModifier);
}

bool PrintingTest::waitUntilPrinted(qint64 boundMs) {
    // The busy cursor shows while a print is under way.
    return QTest::qWaitFor([] { return QApplication::overrideCursor() == nullptr; },
                           static_cast<int>(boundMs));
}

void PrintingTest::verifyPrintedDocument() {
    QString info;
    QVERIFY_OK(runTool(QStringLiteral(KORVEL_PDFINFO), {m_server->outputPath()}, info));
    // With the multiline option ^ and $ match at each line of pdfinfo's output, so the line
    // "Pages:   1" is found among the others and gives "1".
    const auto pages = QRegularExpression(QStringLiteral(R"(^Pages:\s+(\d+)$)"),
                                          QRegularExpression::MultilineOption)
                           .match(info);
    QVERIFY2(pages.hasMatch(), qPrintable(info));
    QCOMPARE(pages.captured(1), QStringLiteral("1"));
    // The page takes the printer's default media.
    QVERIFY2(info.contains(QRegularExpression(QStringLiteral(R"(Page size:\s+420 x 595 pts)"))),
             qPrintable(info));

    QString text;
    QVERIFY_OK(runTool(QStringLiteral(KORVEL_PDFTOTEXT),
                       {m_server->outputPath(), QStringLiteral("-")}, text));
    // The page should hold the drawing and no text, such as a title or a page number. pdftotext
    // ends a page with a form feed, which trimmed() removes as white space, so a page without text
    // comes out empty.
    QVERIFY2(text.trimmed().isEmpty(), qPrintable(text));
}

void PrintingTest::printWithoutAMessage(Trigger trigger, const QString& focus) {
    // The watcher has to live until the print has ended: a message box that nobody closes would
    // hold up the wait below.
    MessageBoxWatcher watcher;
    triggerPrint(trigger, focus);
    if (QTest::currentTestFailed()) {
        return;
    }
    QVERIFY(waitUntilPrinted());
    QVERIFY2(watcher.count() == 0, qPrintable(QStringLiteral("Print said: ") + watcher.text()));
}

// The job made since the counts before completes, with the page, and the drawing is as it was.
void PrintingTest::expectPrinted(const PrivateCupsServer::JobCounts& before,
                                 const Picture& unprinted) {
    PrivateCupsServer::JobCounts after;
    // The condition fills "after" anew on each try, so the last reading is the one used below. The
    // counts in "before" must come from before the print was started.
    QTRY_VERIFY_WITH_TIMEOUT(
        m_server->jobCounts(after).ok() && after.completed == before.completed + 1, JobTimeoutMs);
    // A job that is held or aborted would show up here, beside the completed one.
    QCOMPARE(after.other, before.other);
    verifyPrintedDocument();
    if (QTest::currentTestFailed()) {
        return;
    }
    const QString changed = differences(unprinted, picture());
    QVERIFY2(changed.isEmpty(), qPrintable(QStringLiteral("Print changed ") + changed));
    QVERIFY(m_window->isVisible());
    QVERIFY(!m_window->failed());
}

void PrintingTest::printAndExpectOneJob(Trigger trigger, const QString& focus) {
    PrivateCupsServer::JobCounts before;
    QVERIFY_OK(m_server->jobCounts(before));
    // Without this the document of an earlier print could pass for the one made now.
    QVERIFY_OK(m_server->clearOutput());
    const Picture unprinted = picture();
    printWithoutAMessage(trigger, focus);
    if (QTest::currentTestFailed()) {
        return;
    }
    // Print returns once the job is with the scheduler.
    PrivateCupsServer::JobCounts queued;
    QVERIFY_OK(m_server->jobCounts(queued));
    // The total is compared at once, without retrying: the job may still be waiting or already be
    // complete, but it has to exist. Its completion is awaited in expectPrinted.
    QCOMPARE(queued.total(), before.total() + 1);
    expectPrinted(before, unprinted);
}

void PrintingTest::printMakesOneJob_data() {
    QTest::addColumn<Trigger>("trigger");
    QTest::addColumn<QString>("focus");
    // The menu row needs no focus. The other rows put it on three kinds of control, each of which
    // handles keys of its own.
    QTest::newRow("File menu") << Trigger::Menu << QString();
    QTest::newRow("Ctrl+P on a colour button") << Trigger::Shortcut << QStringLiteral("Command9");
    QTest::newRow("Ctrl+P on a tool option") << Trigger::Shortcut << QStringLiteral("optLine");
    QTest::newRow("Ctrl+P on the width slider") << Trigger::Shortcut << QStringLiteral("HScroll1");
}

void PrintingTest::printMakesOneJob() {
    QFETCH(Trigger, trigger);
    QFETCH(QString, focus);
    printAndExpectOneJob(trigger, focus);
}

void PrintingTest::failureIsReportedAndRecovered_data() {
    QTest::addColumn<Fault>("fault");
    QTest::addColumn<QString>("reason");
    // Anchored at both ends, so that any word added to the message fails the row.
    const QString noDefault = QStringLiteral(R"(^No default printer is set up\.$)");
    QTest::newRow("no printer") << Fault::NoPrinter << noDefault;
    QTest::newRow("no default printer") << Fault::NoDefaultPrinter << noDefault;
    QTest::newRow("scheduler stopped")
        << Fault::SchedulerStopped << QStringLiteral(R"(^The print server cannot be reached\.$)");
    // The server's own message follows; its wording is the server's.
    QTest::newRow("queue rejecting jobs")
        << Fault::QueueRejecting
        << QStringLiteral(R"(^The printer "%1" refused the job: \S.*)")
               .arg(QString::fromLatin1(PrivateCupsServer::PrinterName));
}

void PrintingTest::failureIsReportedAndRecovered() {
    QFETCH(Fault, fault);
    QFETCH(QString, reason);

    QVERIFY_OK(applyFault(fault));
    // A stopped scheduler cannot be asked for its job counts, so for that fault the counts are
    // left out both before and after.
    const bool schedulerRuns = fault != Fault::SchedulerStopped;
    PrivateCupsServer::JobCounts before;
    if (schedulerRuns) {
        QVERIFY_OK(m_server->jobCounts(before));
    }
    const Picture unprinted = picture();

    {
        // The block ends this watcher's life before the recovery print at the end, which has a
        // watcher of its own and expects no message.
        MessageBoxWatcher watcher;
        triggerPrint(Trigger::Menu, {});
        if (QTest::currentTestFailed()) {
            return;
        }
        QVERIFY(waitUntilPrinted(MessageBoundMs));
        QCOMPARE(watcher.count(), 1);
        QCOMPARE(watcher.icon(), QMessageBox::Warning);
        QCOMPARE(watcher.title(), QStringLiteral("Korvel"));
        QVERIFY2(QRegularExpression(reason).match(watcher.text()).hasMatch(),
                 qPrintable(watcher.text()));
        qInfo("\"%s\" after %lld ms", qPrintable(watcher.text()),
              static_cast<long long>(watcher.shownAfterMs()));
        QCOMPARE_LT(watcher.shownAfterMs(), MessageBoundMs);
    }

    QVERIFY(m_window->isVisible());
    QVERIFY(!m_window->failed());
    const QString changed = differences(unprinted, picture());
    QVERIFY2(changed.isEmpty(), qPrintable(QStringLiteral("The failed print changed ") + changed));
    if (schedulerRuns) {
        PrivateCupsServer::JobCounts after;
        QVERIFY_OK(m_server->jobCounts(after));
        // A print that was reported as failed must not leave a job behind to be printed later.
        QCOMPARE(after.total(), before.total());
    }

    // The printer is back: the next print goes through.
    QVERIFY_OK(makeReady());
    printAndExpectOneJob(Trigger::Shortcut, QStringLiteral("Command2"));
}

void PrintingTest::heldShortcutPrintsOnce() {
    PrivateCupsServer::JobCounts before;
    QVERIFY_OK(m_server->jobCounts(before));
    QVERIFY_OK(m_server->clearOutput());
    const Picture unprinted = picture();
    {
        MessageBoxWatcher watcher;
        focusInActiveWindow(QStringLiteral("Command9"));
        if (QTest::currentTestFailed()) {
            return;
        }
        // Held for as long as a keyboard repeats a dozen times.
        korvel::holdKey(m_window.get(), Qt::Key_P, Qt::ControlModifier, 12);
        QVERIFY(waitUntilPrinted());
        QVERIFY2(watcher.count() == 0, qPrintable(QStringLiteral("Print said: ") + watcher.text()));
    }
    PrivateCupsServer::JobCounts queued;
    QVERIFY_OK(m_server->jobCounts(queued));
    QCOMPARE(queued.total(), before.total() + 1);
    expectPrinted(before, unprinted);
}

// A server that takes over two seconds for a print: meanwhile a drag is drawn at once, and two
// more uses of Print each make one job, after the first, in order.
void PrintingTest::windowDrawsWhileAPrintWaits() {
    FakeIppServer server{Behaviour::SlowButSane};
    QVERIFY_OK(server.start());
    {
        // Declared after the server and before the watcher, so at the end of the block the watcher
        // goes first, then the environment is put back, and after that the server is stopped.
        const PrintServerScope scope{server.socketPath(), {}};
        MessageBoxWatcher watcher;
        triggerPrint(Trigger::Shortcut, QStringLiteral("Command9"));
        if (QTest::currentTestFailed()) {
            return;
        }
        const QCursor* busy = QApplication::overrideCursor();
        // triggerPrint has returned while the print goes on, so the cursor is still set. If the
        // print held up the window, the drag below could not be tested.
        QVERIFY(busy != nullptr);
        QCOMPARE(busy->shape(), Qt::BusyCursor);

        const QImage before = m_window->canvas()->image();
        QWidget* canvas = m_window->canvas();
        QTest::mousePress(canvas, Qt::LeftButton, {}, QPoint(220, 60));
        QTest::mouseMove(canvas, QPoint(320, 150));
        QTest::mouseRelease(canvas, Qt::LeftButton, {}, QPoint(320, 150));
        QVERIFY2(m_window->canvas()->image() != before, "the drag was not drawn");
        // Drawn while the print still waits for the server.
        QVERIFY(QApplication::overrideCursor() != nullptr);
        QVERIFY(server.requests().size() < 5);

        // Both are asked for while the first print is still waiting for its answers; they have to
        // queue behind it and neither be dropped nor run beside it.
        triggerPrint(Trigger::Shortcut, QStringLiteral("Command9"));
        triggerPrint(Trigger::Menu, {});
        QVERIFY(waitUntilPrinted());
        QVERIFY2(watcher.count() == 0, qPrintable(QStringLiteral("Print said: ") + watcher.text()));
    }
    server.stop();
    // Three prints, each its own requests, each after the one before, each one job.
    QStringList operations;
    int lastConnection = 0;
    int jobs = 0;
    int documents = 0;
    for (const FakeIppServer::Request& request : server.requests()) {
        // The connection numbers may repeat or grow but never fall back: 1, 1, 2, 3 passes, while
        // 1, 2, 1 would mean that an earlier print was still talking after a later one had begun.
        QCOMPARE_GE(request.connection, lastConnection);
        lastConnection = request.connection;
        jobs += request.operation == IPP_OP_CREATE_JOB ? 1 : 0;
        if (request.operation == IPP_OP_SEND_DOCUMENT) {
            ++documents;
            // At each document as many jobs as documents must have been seen. Create, send,
            // create, send passes; create, create, send stops at two jobs against one document,
            // since two prints would then overlap.
            QCOMPARE(jobs, documents);
        }
    }
    QCOMPARE(jobs, 3);
    QCOMPARE(documents, 3);
    QVERIFY(!m_window->failed());
}

// Quick presses of Ctrl+P, each while the ones before still print: one job each.
void PrintingTest::quickPrintsEachMakeOneJob() {
    constexpr int Presses = 8;
    PrivateCupsServer::JobCounts before;
    QVERIFY_OK(m_server->jobCounts(before));
    {
        MessageBoxWatcher watcher;
        focusInActiveWindow(QStringLiteral("Command9"));
        if (QTest::currentTestFailed()) {
            return;
        }
        for (int i = 0; i < Presses; ++i) {
            // No wait between the presses, so the later ones arrive while earlier prints are still
            // under way.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_P, Qt::ControlModifier);
        }
        QVERIFY(waitUntilPrinted());
        QVERIFY2(watcher.count() == 0, qPrintable(QStringLiteral("Print said: ") + watcher.text()));
    }
    PrivateCupsServer::JobCounts after;
    QTRY_VERIFY_WITH_TIMEOUT(m_server->jobCounts(after).ok() &&
                                 after.completed == before.completed + Presses,
                             JobTimeoutMs);
    QCOMPARE(after.other, before.other);
}

void PrintingTest::stoppedPrinterKeepsTheJobUntilStarted() {
    // A stopped printer still takes jobs and keeps them, while the one set with
    // setAccepting(false) refuses them. That is why no message is expected here.
    QVERIFY_OK(m_server->setStarted(false));
    PrivateCupsServer::JobCounts before;
    QVERIFY_OK(m_server->jobCounts(before));
    QVERIFY_OK(m_server->clearOutput());
    const Picture unprinted = picture();
    printWithoutAMessage(Trigger::Menu, {});
    if (QTest::currentTestFailed()) {
        return;
    }

    // A sane printer finishes such a job well within this; a stopped one must not.
    constexpr int HeldForMs = 1'500;
    QTest::qWait(HeldForMs);
    PrivateCupsServer::JobCounts held;
    QVERIFY_OK(m_server->jobCounts(held));
    QCOMPARE(held.completed, before.completed);
    // The job has to sit in the queue. With 6 completed and none other before the print, this
    // reads 6 and 1, and once the printer is started expectPrinted wants 7 and 0.
    QCOMPARE(held.other, before.other + 1);
    // QFileInfo gives the size 0 for a missing file as well, so this holds whether the output is
    // empty or not there at all.
    QCOMPARE(QFileInfo{m_server->outputPath()}.size(), 0);

    QVERIFY_OK(m_server->setStarted(true));
    expectPrinted(before, unprinted);
}

void PrintingTest::silentServerIsGivenUpQuickly() {
    // A print server that takes the connection and never says a word.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Declared after the folder, so the socket is closed before the folder is removed. libcups
    // takes a server name that begins with a slash as the path of a local socket.
    const SilentServer silent{dir.filePath(QStringLiteral("silent.sock"))};
    QVERIFY(silent.listening());
    const PrintServerScope scope{silent.path(), {}};

    PrivateCupsServer::JobCounts before;
    // Asked of the private scheduler, which keeps running. The same total at the end shows that
    // the print did not go there when the silent server gave no answer.
    QVERIFY_OK(m_server->jobCounts(before));
    const Picture unprinted = picture();
    {
        MessageBoxWatcher watcher;
        triggerPrint(Trigger::Shortcut, QStringLiteral("Command9"));
        if (QTest::currentTestFailed()) {
            return;
        }
        QVERIFY(waitUntilPrinted(SilentServerBoundMs));
        QCOMPARE(watcher.count(), 1);
        QCOMPARE(watcher.icon(), QMessageBox::Warning);
        QCOMPARE(watcher.text(), QStringLiteral("The print server cannot be reached."));
        qInfo("\"%s\" after %lld ms", qPrintable(watcher.text()),
              static_cast<long long>(watcher.shownAfterMs()));
        QCOMPARE_LT(watcher.shownAfterMs(), SilentServerBoundMs);
    }
    QVERIFY(!m_window->failed());
    const QString changed = differences(unprinted, picture());
    QVERIFY2(changed.isEmpty(), qPrintable(QStringLiteral("The failed print changed ") + changed));
    PrivateCupsServer::JobCounts after;
    QVERIFY_OK(m_server->jobCounts(after));
    QCOMPARE(after.total(), before.total());
}

namespace {

// The most memory this process has held, in KiB; resetPeakMemory starts the count again.
[[nodiscard]] long peakMemoryKiB() {
    // Linux keeps the peak as the VmHWM line of this file. When it cannot be read the result is
    // -1, and two such readings give a growth of 0.
    QFile status{QStringLiteral("/proc/self/status")};
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    const auto match = QRegularExpression(QStringLiteral(R"(VmHWM:\s+(\d+) kB)"))
                           .match(QString::fromLatin1(status.readAll()));
    return match.hasMatch() ? match.captured(1).toLong() : -1;
}

void resetPeakMemory() {
    QFile clear{QStringLiteral("/proc/self/clear_refs")};
    if (clear.open(QIODevice::WriteOnly)) {
        // Writing 5 here tells Linux to set the peak back to the memory held now. If the file
        // cannot be opened the old peak stays.
        clear.write("5");
    }
}

} // namespace

// One print with one message expected (or none when message is empty): its text shown as plain
// text, within the bound, with the busy cursor gone, and the drawing as it was.
void PrintingTest::expectMessage(Trigger trigger, const QString& message, qint64 boundMs) {
    const Picture unprinted = picture();
    {
        MessageBoxWatcher watcher;
        QElapsedTimer clock;
        // Used for a print without a message, which is timed as a whole. With a message the
        // watcher's own time counts, up to the moment the box was seen.
        clock.start();
        triggerPrint(trigger, QStringLiteral("Command9"));
        if (QTest::currentTestFailed()) {
            return;
        }
        QVERIFY(waitUntilPrinted(boundMs));
        const qint64 printMs = clock.elapsed();
        if (message.isEmpty()) {
            QVERIFY2(watcher.count() == 0,
                     qPrintable(QStringLiteral("Print said: ") + watcher.text()));
            qInfo("printed in %lld ms", static_cast<long long>(printMs));
            QCOMPARE_LT(printMs, boundMs);
        } else {
            QCOMPARE(watcher.count(), 1);
            QCOMPARE(watcher.icon(), QMessageBox::Warning);
            QCOMPARE(watcher.title(), QStringLiteral("Korvel"));
            QCOMPARE(watcher.text(), message);
            // The text can contain words sent by the server. As plain text a tag in them is shown
            // as it is and nothing it names is loaded; the row with markup depends on this.
            QCOMPARE(watcher.textFormat(), Qt::PlainText);
            QVERIFY2(!watcher.busyAtMessage(), "the busy cursor stayed over the message");
            qInfo("\"%s\" after %lld ms", qPrintable(watcher.text()),
                  static_cast<long long>(watcher.shownAfterMs()));
            QCOMPARE_LT(watcher.shownAfterMs(), boundMs);
        }
    }
    // Overrides of the cursor stack up in Qt, so one that was set and not put back would still be
    // found here.
    QCOMPARE(QApplication::overrideCursor(), nullptr);
    QVERIFY(m_window->isVisible());
    QVERIFY(!m_window->failed());
    const QString changed = differences(unprinted, picture());
    QVERIFY2(changed.isEmpty(), qPrintable(QStringLiteral("The print changed ") + changed));
}

void PrintingTest::misbehavingServerIsReported_data() {
    QTest::addColumn<Behaviour>("behaviour");
    QTest::addColumn<int>("pauseMs");
    QTest::addColumn<QString>("environment");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("cancelled");
    const QString unreachable = QStringLiteral("The print server cannot be reached.");
    const QString wentAway = QStringLiteral("The print server went away during the print.");
    const QString notInTime = QStringLiteral("The print server did not finish the print in time.");
    QTest::newRow("sane printer") << Behaviour::Prints << -1 << QString() << QString() << false;
    QTest::newRow("slow but sane printer")
        << Behaviour::SlowButSane << -1 << QString() << QString() << false;
    QTest::newRow("pause of 0.15 s inside each answer")
        << Behaviour::PausesInsideAnswer << 150 << QString() << QString() << false;
    QTest::newRow("pause of 0.3 s inside each answer")
        << Behaviour::PausesInsideAnswer << 300 << QString() << QString() << false;
    // Slow, but answering to the end: the job is made in time and its document not sent by the
    // deadline.
    QTest::newRow("each answer after 0.62 s")
        << Behaviour::SlowButSane << 620 << QString() << notInTime << true;
    // libcups reconnects, on a socket of its own, and waits there: the print still ends by its
    // deadline (with the grace of the Create-Job it sent there).
    QTest::newRow("closes after an answer, then silent")
        << Behaviour::ClosesAfterAnswer << -1 << QString() << notInTime << false;
    QTest::newRow("drops the connection at Create-Job")
        << Behaviour::ClosesAtCreateJob << -1 << QString() << wentAway << false;
    // The job is made 2.7 s in and its answer comes after the deadline.
    QTest::newRow("each answer after 0.9 s: a job made late")
        << Behaviour::SlowButSane << 900 << QString() << notInTime << true;
    QTest::newRow("prints the document and closes")
        << Behaviour::CompletesAndCloses << -1 << QString() << QString() << true;
    QTest::newRow("asks for a password") << Behaviour::AsksPassword << -1 << QString()
                                         << QString::fromLatin1(PasswordMessage) << false;
    QTest::newRow("takes the document and closes")
        << Behaviour::ClosesAfterDocument << -1 << QString() << wentAway << true;
    QTest::newRow("silent after Create-Job")
        << Behaviour::SilentAfterCreateJob << -1 << QString() << wentAway << true;
    QTest::newRow("trickles its answer")
        << Behaviour::Trickles << -1 << QString() << unreachable << false;
    QTest::newRow("answer without end")
        << Behaviour::EndlessAnswer << -1 << QString() << unreachable << false;
    QTest::newRow("markup in the printer name and the refusal")
        << Behaviour::MarkupInMessages << -1 << QString()
        << QStringLiteral(R"(The printer "<h1>Office</h1>" refused the job: <b>Closed</b>)"
                          R"(<img src="/dev/zero"> for <a href="x">maintenance</a>)")
        << false;
    QTest::newRow("HTTP 500 for the default printer")
        << Behaviour::InternalError << -1 << QString()
        << QStringLiteral("The print server failed with an error: HTTP 500 Internal Server Error.")
        << false;
    QTest::newRow("HTTP 426 for the default printer")
        << Behaviour::UpgradeRequired << -1 << QString()
        << QStringLiteral("The print server failed with an error: HTTP 426 Upgrade Required.")
        << false;
    QTest::newRow("Create-Job without a job")
        << Behaviour::NoJobId << -1 << QString()
        << QStringLiteral("The print server answered without making a job.") << false;
    QTest::newRow("PRINTER names no printer")
        << Behaviour::OnlyItsOwnPrinter << -1 << QStringLiteral("PRINTER=Nope")
        << QStringLiteral(R"(The printer "Nope" does not exist.)") << false;
    QTest::newRow("LPDEST names no printer")
        << Behaviour::OnlyItsOwnPrinter << -1 << QStringLiteral("LPDEST=Gone")
        << QStringLiteral(R"(The printer "Gone" does not exist.)") << false;
}

void PrintingTest::misbehavingServerIsReported() {
    QFETCH(Behaviour, behaviour);
    QFETCH(int, pauseMs);
    QFETCH(QString, environment);
    QFETCH(QString, message);
    QFETCH(bool, cancelled);

    std::atomic<int> busyRequests{0};
    std::atomic<int> idleRequests{0};
    FakeIppServer server{behaviour, pauseMs};
    server.setRequestObserver([&] {
        // The cursor is set before the print starts and put back only once it has ended.
        const QCursor* cursor = QApplication::overrideCursor();
        // The expression picks which of the two counters to raise, so one request adds to exactly
        // one of them and together they must match the number of requests.
        ++(cursor != nullptr && cursor->shape() == Qt::BusyCursor ? busyRequests : idleRequests);
    });
    QVERIFY_OK(server.start());
    {
        const PrintServerScope scope{server.socketPath(), environment};
        // Starts the count again, so that the growth measured below belongs to this row and not to
        // an earlier, larger one.
        resetPeakMemory();
        const long peakBefore = peakMemoryKiB();
        // Recognised by its message: "in time" occurs in one of the expected texts. If that text
        // is reworded this must follow, or the row gets 5,000 ms in place of 7,000.
        const bool late = message.contains(QStringLiteral("in time"));
        // The late row is also marked as cancelled, so it has to be tested first to get its longer
        // bound.
        expectMessage(Trigger::Menu, message,
                      late        ? LateJobBoundMs
                      : cancelled ? CancelledPrintBoundMs
                                  : SilentServerBoundMs);
        const long grewKiB = peakMemoryKiB() - peakBefore;
        qInfo("peak memory grew by %ld KiB", grewKiB);
        // An answer without end grew it by gigabytes before.
        QCOMPARE_LT(grewKiB, 256L * 1024);
    }
    server.stop();
    // expectMessage returns here even after a failure. The server is stopped first in either case,
    // and the checks below would only add noise to the first error.
    if (QTest::currentTestFailed()) {
        return;
    }

    const std::vector<FakeIppServer::Request> requests = server.requests();
    QVERIFY(!requests.empty());
    QCOMPARE(idleRequests.load(), 0);
    QCOMPARE(busyRequests.load(), static_cast<int>(requests.size()));
    if (message.isEmpty()) {
        // No message means the print is taken to have succeeded, so a PDF must really have
        // arrived. A failure shows the first 64 bytes of what came instead.
        QVERIFY2(server.document().startsWith("%PDF-"), server.document().left(64).constData());
    }
    const auto create = std::find_if(requests.begin(), requests.end(), [](const auto& request) {
        return request.operation == IPP_OP_CREATE_JOB;
    });
    const auto cancel = std::find_if(requests.begin(), requests.end(), [](const auto& request) {
        return request.operation == IPP_OP_CANCEL_JOB;
    });
    // Works both ways: a missing cancel fails a row that expects one, and an unexpected cancel
    // fails the others.
    QCOMPARE(cancel != requests.end(), cancelled);
    if (cancelled) {
        QVERIFY(create != requests.end());
        QCOMPARE(cancel->jobId, 7);
        // The first connection is the one that broke or went silent, so a cancel sent over it
        // might never be read.
        QVERIFY2(cancel->connection != create->connection, "the cancel took the failed connection");
    }
}

void PrintingTest::passwordIsDeclined_data() {
    QTest::addColumn<bool>("scheduler");
    QTest::newRow("fake server answering 401") << false;
    QTest::newRow("scheduler requiring a user for jobs") << true;
}

void PrintingTest::passwordIsDeclined() {
    QFETCH(bool, scheduler);
    const QString message = QString::fromLatin1(PasswordMessage);
    if (!scheduler) {
        FakeIppServer server{Behaviour::AsksPassword};
        QVERIFY_OK(server.start());
        // Goes before the server at the return, so the environment no longer names the fake server
        // when that is destroyed.
        const PrintServerScope scope{server.socketPath(), {}};
        expectMessage(Trigger::Shortcut, message, SilentServerBoundMs);
        return;
    }
    // Set up before the requirement is switched on, so that a failure in any later line still
    // switches it off. The status is dropped because a guard has nowhere to report it.
    const auto open = qScopeGuard([this] { static_cast<void>(m_server->setRequireUser(false)); });
    QVERIFY_OK(m_server->setRequireUser(true));
    QVERIFY_OK(m_server->addPrinter(true));
    PrivateCupsServer::JobCounts before;
    QVERIFY_OK(m_server->jobCounts(before));
    {
        // Over the network, as to a remote server. libcups would first offer a certificate of a
        // scheduler on this machine; an empty state folder keeps it from finding one.
        const QTemporaryDir noCertificates;
        QVERIFY(noCertificates.isValid());
        qputenv("CUPS_STATEDIR", QFile::encodeName(noCertificates.path()));
        // Declared after the folder and before the print server scope, so the variable is removed
        // after the print has ended and before the folder it names is deleted.
        const auto restore = qScopeGuard([] { qunsetenv("CUPS_STATEDIR"); });
        const PrintServerScope scope{m_server->loopbackAddress(), {}};
        expectMessage(Trigger::Shortcut, message, SilentServerBoundMs);
    }
    PrivateCupsServer::JobCounts after;
    QVERIFY_OK(m_server->jobCounts(after));
    // Declining the password must not leave a job behind.
    QCOMPARE(after.total(), before.total());
}

// The password rows once more with a terminal: this program run again on a pty of its own, as
// when Korvel is started from a terminal, where libcups would otherwise ask for the password.
void PrintingTest::passwordIsNeverAskedOnATerminal() {
    const QByteArray program = QCoreApplication::applicationFilePath().toLocal8Bit();
    QByteArray function = "passwordIsDeclined";
    // The argument list ends in a null pointer, as execv requires. It is built before the fork, so
    // that the child, a copy of a process that may have other threads, has little to do before it
    // becomes a new program.
    std::array<char*, 3> arguments{const_cast<char*>(program.constData()), function.data(),
                                   nullptr};
    // A container without /dev/pts has no terminal to give: there is nothing to test then.
    int probeMaster = -1;
    int probeSlave = -1;
    if (openpty(&probeMaster, &probeSlave, nullptr, nullptr, nullptr) != 0) {
        QSKIP(qPrintable(QStringLiteral("no pseudo-terminal can be opened here: %1")
                             .arg(QString::fromLocal8Bit(std::strerror(errno)))));
    }
    // The probe has served its purpose once a terminal could be opened; forkpty below makes one of
    // its own.
    close(probeMaster);
    close(probeSlave);
    const pid_t parent = getpid();
    int terminal = -1;
    const pid_t child = forkpty(&terminal, nullptr, nullptr, nullptr);
    QVERIFY2(child >= 0, std::strerror(errno));
    if (child == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The signal set above covers a parent that dies after the call. One that died between the
        // fork and that call shows up as a changed parent id, and the child then leaves at once.
        if (getppid() != parent) {
            _exit(127);
        }
        execv(arguments[0], arguments.data());
        // Reached when execv fails. _exit skips the exit handlers, which in this copy of the
        // process would tear down Qt objects that belong to the parent.
        _exit(127);
    }
    // Covers the early returns of the checks below, so that a child waiting at a prompt is not
    // left running.
    const auto end = qScopeGuard([&] {
        if (kill(child, 0) == 0) {
            kill(child, SIGKILL);
        }
        int status = 0;
        waitpid(child, &status, 0);
        close(terminal);
    });

    constexpr qint64 ChildBoundMs = 120'000;
    QElapsedTimer clock;
    clock.start();
    QByteArray output;
    bool prompted = false;
    while (clock.elapsed() < ChildBoundMs && !prompted) {
        pollfd ready{terminal, POLLIN, 0};
        // Waits at most 100 ms at a time, so the loop gets back to its time limit even when the
        // child writes nothing.
        if (poll(&ready, 1, 100) <= 0) {
            continue;
        }
        char chunk[4096];
        const ssize_t got = read(terminal, chunk, sizeof chunk);
        if (got <= 0) {
            break; // The child has closed the terminal: it has ended.
        }
        output.append(chunk, got);
        // Searches everything read so far and not just the last chunk, since a prompt may be split
        // between two reads. The shortened "assword:" finds the word with a large or a small first
        // letter.
        prompted = output.contains("Password for") || output.contains("assword:");
    }
    QVERIFY2(!prompted, output.constData());
    int status = 0;
    QCOMPARE(waitpid(child, &status, 0), child);
    QVERIFY2(WIFEXITED(status) && WEXITSTATUS(status) == 0, output.constData());
    // An exit status of 0 is not enough, because a child that skipped its tests ends with 0 as
    // well. The row against the real scheduler has to be reported as passed.
    QVERIFY2(output.contains("PASS   : PrintingTest::passwordIsDeclined(scheduler requiring"),
             output.constData());
}

namespace {

// The close of the program is over within half a second; the bound leaves room for a busy
// machine and still catches a close that waits for a print (a second and more each before).
constexpr qint64 CloseBoundMs = 500 + 1'000;

// One of the print servers that fail every print, started for the life of the object.
class HostileServer {
public:
    explicit HostileServer(Hostile hostile) : m_hostile(hostile) {
        switch (hostile) {
        case Hostile::ConnectsHang:
            m_hanging = std::make_unique<HangingServer>();
            break;
        case Hostile::NeverAnswers:
            m_silent = std::make_unique<SilentServer>(m_dir.filePath(QStringLiteral("silent")));
            break;
        case Hostile::ClosesAfterAnswer:
            m_fake = std::make_unique<FakeIppServer>(Behaviour::ClosesAfterAnswer);
            break;
        case Hostile::SilentAfterJob:
            m_fake = std::make_unique<FakeIppServer>(Behaviour::SilentAfterCreateJob);
            break;
        }
    }

    [[nodiscard]] bool start() {
        if (m_hanging != nullptr) {
            return m_hanging->hangs();
        }
        if (m_silent != nullptr) {
            return m_silent->listening();
        }
        return m_fake->start().ok();
    }
    [[nodiscard]] QByteArray address() const {
        if (m_hanging != nullptr) {
            return m_hanging->address();
        }
        if (m_silent != nullptr) {
            return m_silent->path();
        }
        return m_fake->socketPath();
    }
    // The first print is as far as it gets with this server: connecting, waiting for an answer,
    // or waiting after the job was made.
    [[nodiscard]] bool printUnderWay() const {
        if (m_fake == nullptr) {
            return printJobsRunning() > 0;
        }
        const auto requests = m_fake->requests();
        return std::any_of(requests.begin(), requests.end(), [this](const auto& request) {
            return m_hostile == Hostile::SilentAfterJob ? request.operation == IPP_OP_CREATE_JOB
                                                        : request.operation != 0;
        });
    }
    [[nodiscard]] FakeIppServer* fake() const { return m_fake.get(); }

private:
    Hostile m_hostile;
    QTemporaryDir m_dir;
    std::unique_ptr<HangingServer> m_hanging;
    std::unique_ptr<SilentServer> m_silent;
    std::unique_ptr<FakeIppServer> m_fake;
};

// The job the fake server made (its id is 7) was cancelled, over a connection of its own.
[[nodiscard]] bool madeJobCancelled(const FakeIppServer& server) {
    const auto requests = server.requests();
    const auto create = std::find_if(requests.begin(), requests.end(), [](const auto& request) {
        return request.operation == IPP_OP_CREATE_JOB;
    });
    return create != requests.end() &&
           std::any_of(requests.begin(), requests.end(), [&](const auto& request) {
               return request.operation == IPP_OP_CANCEL_JOB && request.jobId == 7 &&
                      request.connection != create->connection;
           });
}

[[nodiscard]] QAction* printAction(const FrmKorvel& window) {
    return window.findChild<QAction*>(QStringLiteral("mnuFilePrint"));
}

} // namespace

void PrintingTest::closeWithPrintsWaitingEndsAtOnce_data() {
    QTest::addColumn<Hostile>("hostile");
    QTest::addColumn<int>("presses");
    const std::array<std::pair<const char*, Hostile>, 4> servers{{
        {"connects hang", Hostile::ConnectsHang},
        {"never answers", Hostile::NeverAnswers},
        {"closes after an answer", Hostile::ClosesAfterAnswer},
        {"job made, then silent", Hostile::SilentAfterJob},
    }};
    for (const auto& [name, hostile] : servers) {
        for (const int presses : {1, 10}) {
            QTest::addRow("%s, %d waiting", name, presses) << hostile << presses;
        }
    }
}

// The window goes while the first of the prints waits for the server: it goes at once, the prints
// not started are dropped, a job the server made is cancelled, and no print job is left.
void PrintingTest::closeWithPrintsWaitingEndsAtOnce() {
    QFETCH(Hostile, hostile);
    QFETCH(int, presses);
    HostileServer server{hostile};
    QVERIFY(server.start());
    const PrintServerScope scope{server.address(), {}};

    auto window = std::make_unique<FrmKorvel>();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    for (int i = 0; i < presses; ++i) {
        printAction(*window)->trigger();
    }
    QTRY_VERIFY_WITH_TIMEOUT(server.printUnderWay(), 5'000);
    QCOMPARE(QApplication::activeModalWidget(), nullptr);

    QElapsedTimer clock;
    clock.start();
    window.reset();
    const qint64 closedMs = clock.elapsed();
    qInfo("the window went after %lld ms", static_cast<long long>(closedMs));
    QCOMPARE_LT(closedMs, CloseBoundMs);
    QCOMPARE(printJobsRunning(), 0);
    QCOMPARE(QApplication::overrideCursor(), nullptr);
    if (FakeIppServer* fake = server.fake()) {
        if (hostile == Hostile::SilentAfterJob) {
            QTRY_VERIFY_WITH_TIMEOUT(madeJobCancelled(*fake), 2'000);
        }
        // Only the first print reached the server.
        const auto requests = fake->requests();
        QCOMPARE(std::count_if(requests.begin(), requests.end(),
                               [](const auto& request) {
                                   return request.operation == IPP_OP_CUPS_GET_DEFAULT;
                               }),
                 1);
    }
}

void PrintingTest::failingServerGivesOneMessage_data() {
    QTest::addColumn<Hostile>("hostile");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<qint64>("boundMs");
    const QString unreachable = QStringLiteral("The print server cannot be reached.");
    // The connect is given up after a second.
    QTest::newRow("connects hang") << Hostile::ConnectsHang << unreachable << qint64{2'500};
    QTest::newRow("never answers") << Hostile::NeverAnswers << unreachable << SilentServerBoundMs;
}

// Five quick presses against a server that fails them all: it is waited for once, and one message
// says how many prints were not made.
void PrintingTest::failingServerGivesOneMessage() {
    QFETCH(Hostile, hostile);
    QFETCH(QString, reason);
    QFETCH(qint64, boundMs);
    constexpr int Presses = 5;
    HostileServer server{hostile};
    QVERIFY(server.start());
    const PrintServerScope scope{server.address(), {}};
    {
        MessageBoxWatcher watcher;
        focusInActiveWindow(QStringLiteral("Command9"));
        if (QTest::currentTestFailed()) {
            return;
        }
        for (int i = 0; i < Presses; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_P, Qt::ControlModifier);
        }
        // The cursor goes once all five have ended, each message shown and closed by then.
        QVERIFY(waitUntilPrinted(boundMs));
        QCOMPARE(watcher.count(), 1);
        QCOMPARE(watcher.icon(), QMessageBox::Warning);
        QCOMPARE(watcher.text(),
                 QStringLiteral("%1\n\n%2 prints were not made.").arg(reason).arg(Presses));
        QVERIFY2(!watcher.busyAtMessage(), "the busy cursor stayed over the message");
        qInfo("\"%s\" after %lld ms", qPrintable(watcher.text()),
              static_cast<long long>(watcher.shownAfterMs()));
        QCOMPARE_LT(watcher.shownAfterMs(), boundMs);
    }
    QCOMPARE(printJobsRunning(), 0);
    QVERIFY(!m_window->failed());
}

// The real scheduler, the answer to the Create-Job on its way when the window goes: it comes
// 50 ms into the close; the job is cancelled in the scheduler, and the window goes at once.
void PrintingTest::closeCancelsTheJobTheSchedulerMade() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    AnswerHoldingProxy proxy{dir.filePath(QStringLiteral("slow.sock")), m_server->socketPath()};
    QVERIFY(proxy.listening());
    const PrintServerScope scope{proxy.path(), {}};
    PrivateCupsServer::JobCounts before;
    QVERIFY_OK(m_server->jobCounts(before));

    auto window = std::make_unique<FrmKorvel>();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    printAction(*window)->trigger();
    PrivateCupsServer::JobCounts made;
    QTRY_VERIFY_WITH_TIMEOUT(proxy.holding() && m_server->jobCounts(made).ok() &&
                                 made.total() == before.total() + 1,
                             10'000);
    QCOMPARE(made.completed, before.completed);

    proxy.releaseAfter(std::chrono::milliseconds{50});
    QElapsedTimer clock;
    clock.start();
    window.reset();
    const qint64 closedMs = clock.elapsed();
    qInfo("the window went after %lld ms", static_cast<long long>(closedMs));
    QCOMPARE_LT(closedMs, CloseBoundMs);
    QCOMPARE(printJobsRunning(), 0);
    PrivateCupsServer::JobCounts after;
    QTRY_VERIFY_WITH_TIMEOUT(
        m_server->jobCounts(after).ok() && after.cancelled == before.cancelled + 1, 5'000);
    QCOMPARE(after.completed, before.completed);
    QCOMPARE(after.total(), before.total() + 1);
}

// A print whose job the server has made, against a server that then says nothing: the program
// ends (its event loop quits, as when its window closes or a termination signal comes) and the
// job is cancelled. signalEndsThePrintAndCancelsItsJob runs it again with a signal for the end.
void PrintingTest::printEndsWithTheProgram() {
    FakeIppServer server{Behaviour::SilentAfterCreateJob};
    QVERIFY_OK(server.start());
    const PrintServerScope scope{server.socketPath(), {}};
    const bool bySignal = qEnvironmentVariableIsSet(EndBySignal);
    if (bySignal) {
        korvel::endOnTerminationSignals();
    }
    auto window = std::make_unique<FrmKorvel>();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    printAction(*window)->trigger();
    const auto jobMade = [&server] {
        const auto requests = server.requests();
        return std::any_of(requests.begin(), requests.end(), [](const auto& request) {
            return request.operation == IPP_OP_CREATE_JOB;
        });
    };
    QTRY_VERIFY_WITH_TIMEOUT(jobMade(), 5'000);
    if (bySignal) {
        qInfo("job made: end me");
    } else {
        QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
    }
    QCOMPARE(QApplication::exec(), 0);
    QElapsedTimer clock;
    clock.start();
    window.reset();
    qInfo("the window went after %lld ms", static_cast<long long>(clock.elapsed()));
    QCOMPARE_LT(clock.elapsed(), CloseBoundMs);
    QCOMPARE(printJobsRunning(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(madeJobCancelled(server), 2'000);
}

void PrintingTest::signalEndsThePrintAndCancelsItsJob_data() {
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM (a logout)") << SIGTERM;
    QTest::newRow("SIGINT (Ctrl+C)") << SIGINT;
    QTest::newRow("SIGHUP (a closed terminal)") << SIGHUP;
}

void PrintingTest::signalEndsThePrintAndCancelsItsJob() {
    QFETCH(int, signal);
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(EndBySignal), QStringLiteral("1"));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("printEndsWithTheProgram")});
    QVERIFY2(child.waitForStarted(), qPrintable(child.errorString()));
    const auto end = qScopeGuard([&] {
        if (child.state() != QProcess::NotRunning) {
            child.kill();
            child.waitForFinished();
        }
    });
    QByteArray output;
    QTRY_VERIFY2_WITH_TIMEOUT((output += child.readAll()).contains("job made: end me") ||
                                  child.state() == QProcess::NotRunning,
                              qPrintable(QString::fromLocal8Bit(output)), 30'000);
    QVERIFY2(child.state() == QProcess::Running, output.constData());
    QCOMPARE(kill(static_cast<pid_t>(child.processId()), signal), 0);
    QVERIFY(korvel::waitForEnd(child, 20'000));
    output += child.readAll();
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QVERIFY2(child.exitCode() == 0, output.constData());
    QVERIFY2(output.contains("PASS   : PrintingTest::printEndsWithTheProgram()"),
             output.constData());
}

KORVEL_TEST_MAIN(PrintingTest)
#include "tst_printing.moc"
