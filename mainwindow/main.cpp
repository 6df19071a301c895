#include "mainwindow/Application.h"
#include "mainwindow/FrmKorvel.h"
#include "platform/Platform.h"

#include <QApplication>
#include <cstdio>
#include <cstdlib>

int main(int argc, char* argv[]) {
    if (const auto message = korvel::noDisplayMessage(argc, argv)) {
        std::fprintf(stderr, "korvel: %s\n", message->c_str());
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
