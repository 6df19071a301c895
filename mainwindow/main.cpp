/*
 * Starts the program either for a single print or as the window, whose event loop then supplies
 * the exit status.
 */
#include "mainwindow/Application.h"
#include "mainwindow/FrmKorvel.h"
#include "platform/Platform.h"
#include "printing/PrintJob.h"

#include <QApplication>
#include <cstdlib>

int main(int argc, char* argv[]) {
    // The program started again for one print, by the program itself.
    if (korvel::isPrintJob(argc, argv)) {
        korvel::runPrintJob();
    }
    if (!korvel::prepareStart(argc, argv)) {
        return EXIT_FAILURE;
    }
    QApplication application(argc, argv);
    korvel::setUpApplication();
    korvel::endOnTerminationSignals();

    korvel::FrmKorvel window;
    // The constructor can already have failed an operation, before any event loop runs, so the
    // failure becomes the exit status here.
    if (window.failed()) {
        return EXIT_FAILURE;
    }
    window.show();
    return QApplication::exec();
}
