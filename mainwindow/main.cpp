#include "mainwindow/Application.h"
#include "mainwindow/FrmKorvel.h"

#include <QApplication>
#include <cstdlib>

int main(int argc, char* argv[]) {
    // A drawing program wants every move the window system reports.
    QApplication::setAttribute(Qt::AA_CompressHighFrequencyEvents, false);
    QApplication application(argc, argv);
    korvel::setApplicationProperties();

    korvel::FrmKorvel window;
    if (window.failed()) {
        return EXIT_FAILURE;
    }
    window.show();
    return QApplication::exec();
}
