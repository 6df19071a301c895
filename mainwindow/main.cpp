#include "mainwindow/Application.h"
#include "mainwindow/FrmKorvel.h"

#include <QApplication>
#include <cstdlib>

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    korvel::setApplicationProperties();
    korvel::deliverEveryPointerMove();

    korvel::FrmKorvel window;
    if (window.failed()) {
        return EXIT_FAILURE;
    }
    window.show();
    return QApplication::exec();
}
