// The least a program of one main window pays to start with the toolkit: a bare main window with
// a plain canvas of Korvel's client area and a one-item "File" menu, so that text is drawn too.
// Built with KORVEL_FLOOR_CONTROLS, it also holds the standard controls of Korvel's window, built
// plainly at the same places: what the same content costs without any of Korvel's own code.
#include "PlainWindow.h"

#include <QApplication>
#include <QMainWindow>
#include <QMenuBar>

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    // As in Korvel, though nothing moves the pointer here: every main that makes a window does.
    QApplication::setAttribute(Qt::AA_CompressHighFrequencyEvents, false);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Floor"));
    auto* canvas = new korvel::bench::PlainCanvas;
    window.setCentralWidget(canvas);
    QMenu* file = window.menuBar()->addMenu(QStringLiteral("File"));
#ifdef KORVEL_FLOOR_CONTROLS
    file->addAction(QStringLiteral("Clear Document"))
        ->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_X));
    file->addAction(QStringLiteral("Print"))->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_P));
    korvel::bench::addPlainControls(canvas);
#else
    file->addAction(QStringLiteral("Print"));
#endif
    window.resize(window.sizeHint());
    window.show();
    return QApplication::exec();
}
