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

// Only for a compositor that keeps showing a window and never sends its frame: no machine is so
// slow, and a wait must not freeze the program for ever.
constexpr int LastResortMs = 60'000;

bool active = false;

// Keeps the update that the wait asks for from repainting the window, which would only ask the
// compositor for another frame.
class UpdateSwallower : public QObject {
protected:
    bool eventFilter(QObject* /*watched*/, QEvent* event) override {
        return event->type() == QEvent::UpdateRequest;
    }
};

// hiding: the window is already taken for hidden, and its platform window hides next.
void waitForWindowFrame(QWindow* window, bool hiding = false) {
    if (window == nullptr || (!hiding && !window->isVisible()) || window->handle() == nullptr) {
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
    const QDeadlineTimer lastResort(LastResortMs);
    int* outcome = nullptr;
    for (;;) {
        QCoreApplication::sendPostedEvents(platformObject, QEvent::MetaCall);
        if (guard.isNull() || platformObject.isNull() || guard->handle() != platformWindow) {
            return;
        }
        if (!platformWindow->hasPendingUpdateRequest()) {
            outcome = &counts.completed;
            break;
        }
        if (!window->isExposed()) {
            // The compositor does not draw the window, so it sends no frame. One it sent before it
            // stopped is in after a round trip; none comes after, so hiding then races nothing.
            roundTripWithCompositor();
            QCoreApplication::sendPostedEvents(platformObject, QEvent::MetaCall);
            if (guard.isNull() || platformObject.isNull() || guard->handle() != platformWindow) {
                return;
            }
            outcome =
                platformWindow->hasPendingUpdateRequest() ? &counts.notDrawn : &counts.completed;
            break;
        }
        if (lastResort.hasExpired()) {
            outcome = &counts.abandoned;
            break;
        }
        QThread::usleep(200);
        // Asked again: once a frame was late the toolkit takes the window for hidden, and the
        // frame's arrival then delivers no update; a new request delivers it once none is pending.
        platformWindow->requestUpdate();
    }
    ++*outcome;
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

    void visibleChanged(bool visible) {
        // Told before the platform window hides, whatever hides it: a close, hide(), a window
        // deleted without either.
        if (!visible && active) {
            waitForWindowFrame(qobject_cast<QWindow*>(sender()), true);
        }
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Close) {
            if (auto* widget = qobject_cast<QWidget*>(watched); widget != nullptr) {
                waitForPendingFrame(widget);
            }
        } else if (event->type() == QEvent::Show) {
            if (auto* window = qobject_cast<QWindow*>(watched); window != nullptr) {
                connect(window, &QWindow::visibleChanged, this, &HideWatcher::visibleChanged,
                        Qt::UniqueConnection);
            } else if (auto* box = qobject_cast<QMessageBox*>(watched); box != nullptr) {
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
