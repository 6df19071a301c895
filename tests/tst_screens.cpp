// A window moved to a screen with another pixel ratio keeps its drawing and draws crisply there.
// Two offscreen screens, at 100 % and 200 %.
#include "mainwindow/Application.h"
#include "mainwindow/FrmKorvel.h"
#include "runtime/Canvas.h"

#include <QApplication>
#include <QFile>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

using namespace korvel;

class TestScreens : public QObject {
    Q_OBJECT

private slots:
    void movingToADenserScreen();
};

void TestScreens::movingToADenserScreen() {
    const QList<QScreen*> screens = QGuiApplication::screens();
    QCOMPARE(screens.size(), 2);
    const bool firstIsNormal = screens.at(0)->devicePixelRatio() == 1.0;
    QScreen* normal = screens.at(firstIsNormal ? 0 : 1);
    QScreen* dense = screens.at(firstIsNormal ? 1 : 0);
    QCOMPARE(dense->devicePixelRatio(), 2.0);
    FrmKorvel window;
    window.setScreen(normal);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    Canvas* canvas = window.canvas();
    QCOMPARE(canvas->image().devicePixelRatio(), 1.0);
    QVERIFY(canvas->setPenWidth(3).ok());
    QVERIFY(canvas->drawLine(20 * 15, 30 * 15, 200 * 15, 30 * 15, 0xFF0000).ok());

    window.windowHandle()->setScreen(dense);
    QTRY_COMPARE(canvas->devicePixelRatio(), 2.0);
    QTRY_COMPARE(canvas->image().devicePixelRatio(), 2.0);
    // What was drawn is still there, at the new ratio; new drawing is two device pixels a pixel.
    QCOMPARE(canvas->image().pixel(2 * 100, 2 * 30), 0xFFFF0000U);
    QVERIFY(canvas->setPenWidth(1).ok());
    QVERIFY(canvas->drawLine(20 * 15, 100 * 15, 200 * 15, 100 * 15, 0x0000FF).ok());
    int rows = 0;
    for (int y = 180; y < 220; ++y) {
        rows += canvas->image().pixel(2 * 100, y) == 0xFF0000FFU ? 1 : 0;
    }
    QCOMPARE(rows, 2);
}

int main(int argc, char* argv[]) {
    QTemporaryDir dir;
    QFile config(dir.filePath(QStringLiteral("screens.json")));
    if (!config.open(QIODevice::WriteOnly)) {
        return 1;
    }
    config.write(R"({"screens": [
        {"name": "normal", "x": 0, "y": 0, "width": 1280, "height": 1024, "logicalDpi": 96},
        {"name": "dense", "x": 1280, "y": 0, "width": 1280, "height": 1024, "logicalDpi": 96}
    ]})");
    config.close();
    // The dense screen doubles through the toolkit's per-screen scaling: Qt 6.8 gives a window
    // the ratio of its platform window, which an offscreen screen's "dpr" leaves at 1.
    qputenv("QT_SCREEN_SCALE_FACTORS", "normal=1;dense=2");
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + config.fileName().toLocal8Bit());
    QApplication application(argc, argv);
    korvel::setUpApplication();
    TestScreens test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_screens.moc"
