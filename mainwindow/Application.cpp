#include "mainwindow/Application.h"

#include <QApplication>
#include <QIcon>

namespace korvel {

void setApplicationProperties() {
    QApplication::setApplicationName(QStringLiteral("Korvel"));
    QApplication::setDesktopFileName(QStringLiteral("korvel"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/korvel/korvel.svg")));
}

} // namespace korvel
