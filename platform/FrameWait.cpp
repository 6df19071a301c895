#include "WaylandDisplay.h"
#include "platform/Platform.h"

#include <QtGlobal>

#if defined(KORVEL_WAIT_FOR_FRAMES) && QT_VERSION < QT_VERSION_CHECK(6, 8, 0)
#define KORVEL_FRAME_WAIT_BUILT 1
#endif

#ifdef KORVEL_FRAME_WAIT_BUILT
#include <QAbstractButton>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPointer>
#include <QThread>
#include <QWidget>
#include <QWindow>
#include <qpa/qplatformwindow.h>
#endif

namespace korvel {

namespace {

FrameWaits counts;

} // namespace

FrameWaits frameWaits() {
    return counts;
}

#ifndef KORVEL_FRAME_WAIT_BUILT

void waitForFramesBeforeHiding() {}
void waitForPendingFrame(QWidget* /*window*/) {}
bool waitsForFrames() {
    return false;
}

#else

namespace {

constexpr int FrameDeadlineMs = 50;

bool active = false;

// Keeps the update that the wait asks for from repainting the window, which would only ask the
// compositor for another frame.
class UpdateSwallower : public QObject {
protected:
    bool eventFilter(QObject* /*watched*/, QEvent* event) override {
        return event->type() == QEvent::UpdateRequest;
    }
};

void waitForWindowFrame(QWindow* window) {
    if (window == nullptr || !window->isVisible() || window->handle() == nullptr) {
        return;
    }
    QPlatformWindow* platformWindow = window->handle();
    // The Wayland platform window is a QObject; its frame callback posts a call to it, which
    // delivers the update that was asked for only once the frame has come.
    const QPointer<QObject> platformObject = dynamic_cast<QObject*>(platformWindow);
    if (platformObject.isNull()) {
        return;
    }
    const QPointer<QWindow> guard = window;
    UpdateSwallower swallower;
    window->installEventFilter(&swallower);
    window->requestUpdate();
    // A frame asked for since the event loop last waited has not reached the compositor yet.
    flushToCompositor();
    const QDeadlineTimer deadline(FrameDeadlineMs);
    bool delivered = false;
    for (;;) {
        QCoreApplication::sendPostedEvents(platformObject, QEvent::MetaCall);
        if (guard.isNull() || platformObject.isNull() || guard->handle() != platformWindow) {
            return;
        }
        delivered = !platformWindow->hasPendingUpdateRequest();
        if (delivered || deadline.hasExpired()) {
            break;
        }
        QThread::usleep(200);
        // Asked again: once a frame was late the toolkit takes the window for hidden, and the
        // frame's arrival then delivers no update; a new request delivers it once none is pending.
        platformWindow->requestUpdate();
    }
    ++(delivered ? counts.completed : counts.timedOut);
    window->removeEventFilter(&swallower);
}

// Runs first as the application object is destroyed, before its event dispatcher goes.
void settleBeforeExit() {
    if (!active) {
        return;
    }
    active = false;
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        if (window->handle() != nullptr) {
            waitForWindowFrame(window);
            window->destroy();
        }
    }
    // The compositor's answers to all that was sent before, the windows' ends among them.
    roundTripWithCompositor();
}

class HideWatcher : public QObject {
public:
    using QObject::QObject;

    void buttonClicked() {
        // A message box hides right after the signal, without a close event.
        waitForPendingFrame(qobject_cast<QWidget*>(sender()));
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Close) {
            if (auto* widget = qobject_cast<QWidget*>(watched); widget != nullptr) {
                waitForPendingFrame(widget);
            }
        } else if (event->type() == QEvent::Show) {
            if (auto* box = qobject_cast<QMessageBox*>(watched); box != nullptr) {
                connect(box, &QMessageBox::buttonClicked, this, &HideWatcher::buttonClicked,
                        Qt::UniqueConnection);
            }
        }
        return false;
    }
};

} // namespace

bool waitsForFrames() {
    return active;
}

void waitForFramesBeforeHiding() {
    if (active || QCoreApplication::instance() == nullptr || !onWayland()) {
        return;
    }
    active = true;
    // Owned by the application object; removed with it.
    QCoreApplication::instance()->installEventFilter(new HideWatcher(QCoreApplication::instance()));
    qAddPostRoutine(settleBeforeExit);
}

void waitForPendingFrame(QWidget* window) {
    if (!active || window == nullptr || !window->isWindow() || !window->isVisible()) {
        return;
    }
    waitForWindowFrame(window->windowHandle());
}

#endif

} // namespace korvel
