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

using namespace korvel;

class TestLifecycle : public QObject {
    Q_OBJECT

private slots:
    void closingTheWindowEndsTheProgram();
    void aFailureEndsTheProgramWithAnErrorStatus();
};

void TestLifecycle::closingTheWindowEndsTheProgram() {
    FrmKorvel window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(window.canvas()->drawLine(0, 0, 3000, 3000, 0xFF0000).ok());
    bool questioned = false;
    QTimer::singleShot(0, &window, [&] {
        // The window system's request to close, as from the title bar's close button.
        window.windowHandle()->close();
        questioned = QApplication::activeModalWidget() != nullptr;
    });
    QTimer watchdog;
    watchdog.setSingleShot(true);
    connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    watchdog.start(10000);
    QCOMPARE(QApplication::exec(), 0);
    QVERIFY(!questioned);
    QVERIFY(!window.isVisible());
}

void TestLifecycle::aFailureEndsTheProgramWithAnErrorStatus() {
    FrmKorvel window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QString shown;
    QTimer closer;
    connect(&closer, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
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
    QVERIFY(shown.contains("DrawCircle failed: out of memory."));
}

KORVEL_TEST_MAIN(TestLifecycle)

#include "tst_lifecycle.moc"
