#include "mainwindow/Application.h"

#include "platform/Platform.h"

#include <QApplication>
#include <QIcon>
#include <QSize>
#include <QString>

namespace korvel {

namespace {

QIcon windowIcon() {
#ifdef KORVEL_WINDOW_ICON_SIZES
    // PNG renderings made at build time: reading them needs no plugin.
    QIcon icon;
    for (const int size : {KORVEL_WINDOW_ICON_SIZES}) {
        icon.addFile(QStringLiteral(":/korvel/window-icon/%1x%1/korvel.png").arg(size),
                     QSize(size, size));
    }
    return icon;
#else
    return QIcon(QStringLiteral(":/korvel/korvel.svg"));
#endif
}

} // namespace

void setUpApplication() {
    QApplication::setApplicationName(QStringLiteral("Korvel"));
    QApplication::setDesktopFileName(QStringLiteral("korvel"));
    QApplication::setWindowIcon(windowIcon());
    QApplication::setAttribute(Qt::AA_CompressHighFrequencyEvents, false);
    roundTripWithCompositorAtExit();
    closeWindowsBlockedByModalOnRequest();
    useShortcutsOncePerPress();
}

} // namespace korvel
