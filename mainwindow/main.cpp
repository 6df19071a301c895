/*
 * Runs the window's event loop once the display check and window construction succeed.
 */
#include "mainwindow/Application.h"
#include "mainwindow/FrmKorvel.h"
#include "platform/Platform.h"

#include <QApplication>
#include <cstdlib>

int main(int argc, char* argv[]) {
    // Must precede QApplication, whose constructor starts the platform under the environment set
    // here.
    if (!korvel::prepareStart(argc, argv)) {
        return EXIT_FAILURE;
    }
    QApplication application(argc, argv);
    korvel::setUpApplication();

    korvel::FrmKorvel window;
    if (window.failed()) {
        return EXIT_FAILURE;
    }
    window.show();
    return QApplication::exec();
}
