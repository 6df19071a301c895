// The program's life: it runs until its window is closed, then ends at once with status 0;
// after a failure it ends with a non-zero status.
#include "TestMain.h"
#include "mainwindow/Application.h"
#include "mainwindow/FrmKorvel.h"
#include "runtime/Canvas.h"

#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <cstring>

#ifdef KORVEL_TEST_XCB
#include <cstdlib>
#include <memory>
#include <xcb/xcb.h>
#endif

using namespace korvel;

namespace {

#ifdef KORVEL_TEST_XCB
// Asks the X server for the number of a named atom and waits for the answer. The 0 lets the server
// create the atom if it does not exist yet. The reply is allocated with malloc, hence the free
// deleter; without a reply the result is XCB_ATOM_NONE, which requestClose treats as failure.
[[nodiscard]] xcb_atom_t atom(xcb_connection_t* connection, const char* name) {
    const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply{
        xcb_intern_atom_reply(
            connection,
            xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
            nullptr),
        &std::free};
    return reply != nullptr ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}
#endif

// The window system's request to close the window, as from the title bar's close button: on X11
// the window manager's WM_DELETE_WINDOW message, through the X server; elsewhere the platform's
// close, as the Wayland compositor's close comes.
[[nodiscard]] bool requestClose(QWidget* window) {
#ifdef KORVEL_TEST_XCB
    // The interface is null when the application runs on a platform other than X11. Control then
    // falls through to the platform close at the end.
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (xcb_connection_t* connection = x11 != nullptr ? x11->connection() : nullptr) {
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = static_cast<xcb_window_t>(window->winId());
        message.type = atom(connection, "WM_PROTOCOLS");
        message.data.data32[0] = atom(connection, "WM_DELETE_WINDOW");
        message.data.data32[1] = XCB_CURRENT_TIME;
        if (message.type == XCB_ATOM_NONE || message.data.data32[0] == XCB_ATOM_NONE) {
            return false;
        }
        // With an empty event mask the server delivers the message to the client that created the
        // window, which is this process. It comes back later through the event loop, so a true
        // result means only that it was sent.
        xcb_send_event(connection, 0, message.window, XCB_EVENT_MASK_NO_EVENT,
                       reinterpret_cast<const char*>(&message));
        // Sending only queues the event in the connection's buffer; the flush writes it out and
        // returns a positive number on success.
        return xcb_flush(connection) > 0;
    }
#endif
    return window->windowHandle()->close();
}

} // namespace

class TestLifecycle : public QObject {
    Q_OBJECT

private slots:
    void closingTheWindowEndsTheProgram();
    void closingTheWindowWhileAMessageIsUpEndsTheProgram();
    void aFailureEndsTheProgramWithAnErrorStatus();
};

void TestLifecycle::closingTheWindowEndsTheProgram() {
    FrmKorvel window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(window.canvas()->drawLine(0, 0, 3000, 3000, 0xFF0000).ok());
    bool questioned = false;
    // A zero timer fires only once exec() is running, so the close request meets a live event
    // loop, as it would in the program.
    QTimer::singleShot(0, &window, [&] {
        // The window system's request to close, as from the title bar's close button.
        window.windowHandle()->close();
        // Sampled straight after the close request: a question about the drawing made above would
        // be the active modal widget here.
        questioned = QApplication::activeModalWidget() != nullptr;
    });
    QTimer watchdog;
    watchdog.setSingleShot(true);
    // If closing does not end the loop, this ends it after ten seconds with 99, and the comparison
    // with 0 fails instead of the test hanging.
    connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    watchdog.start(10000);
    QCOMPARE(QApplication::exec(), 0);
    QVERIFY(!questioned);
    QVERIFY(!window.isVisible());
}

void TestLifecycle::closingTheWindowWhileAMessageIsUpEndsTheProgram() {
    FrmKorvel window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    bool requested = false;
    bool sent = false;
    QTimer closer;
    // The message box runs its own event loop inside dispatch, so the test needs a timer to act
    // while the box is up. It polls every 20 ms, and the flag keeps the request to a single one.
    connect(&closer, &QTimer::timeout, [&] {
        if (!requested &&
            qobject_cast<QMessageBox*>(QApplication::activeModalWidget()) != nullptr) {
            requested = true;
            sent = requestClose(&window);
        }
    });
    closer.start(20);
    QTimer::singleShot(0, &window, [&] {
        window.dispatch([] {
            return Status::failure("PrintEmptyLine", "The print server cannot be reached.",
                                   Status::Severity::Recoverable);
        });
    });
    QTimer watchdog;
    watchdog.setSingleShot(true);
    connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    watchdog.start(10000);
    QCOMPARE(QApplication::exec(), 0);
    QVERIFY(requested);
    QVERIFY(sent);
    QVERIFY(!window.isVisible());
    // A recoverable failure does not mark the window as failed, which is why the exit status above
    // is still 0.
    QVERIFY(!window.failed());
}

void TestLifecycle::aFailureEndsTheProgramWithAnErrorStatus() {
    FrmKorvel window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QString shown;
    QTimer closer;
    connect(&closer, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            // The text is read before done() ends the box's loop and lets dispatch return to the
            // code that showed it.
            shown = box->text();
            box->done(0);
        }
    });
    closer.start(20);
    QTimer::singleShot(0, &window, [&] {
        window.dispatch([] { return Status::failure("DrawCircle", "out of memory."); });
    });
    QVERIFY(QApplication::exec() != 0);
    QVERIFY(window.failed());
    // A fatal failure is shown with the operation's name in front of the reason, built from the
    // two strings given to Status::failure.
    QVERIFY(shown.contains("DrawCircle failed: out of memory."));
}

KORVEL_TEST_MAIN(TestLifecycle)

#include "tst_lifecycle.moc"
