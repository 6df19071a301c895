#include "WaylandDisplay.h"
#include "platform/Platform.h"

#include <QtGlobal>

#if defined(KORVEL_WAIT_FOR_FRAMES) && QT_VERSION < QT_VERSION_CHECK(6, 8, 0) &&                   \
    !defined(KORVEL_WITHOUT_FRAME_WAIT)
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
#include <QWidget>
#include <QWindow>
#include <QtCore/private/qcoreapplication_p.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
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

// How long a close waits for its window's frame. A drawn window's frame comes within a refresh or
// two; the compositor does not tell a window it has stopped drawing (sway's scratchpad, another
// workspace), and its frame does not come: the close that ends the program then ends it with the
// surface alive, and any other close waits until the window is drawn again.
constexpr int ClosingFrameMs = 100;

// How long one wait on the connection lasts at most: the frame's arrival reaches the main thread
// as a call that the toolkit's frame thread posts, which wakes no descriptor the program can see.
constexpr int WaitSliceMs = 1;

bool active = false;

// The top-level widget whose close, if accepted, ends the program: set as its close event comes,
// until that event has been handled.
QPointer<QWidget> closingLast;

// Keeps the update that the wait asks for from repainting the window, which would only ask the
// compositor for another frame.
class UpdateSwallower : public QObject {
protected:
    bool eventFilter(QObject* /*watched*/, QEvent* event) override {
        return event->type() == QEvent::UpdateRequest;
    }
};

enum class Frame { None, Pending };

// Waits until the window's pending frame has come, until the window is known not to be drawn, or
// for at most limitMs (none: the last resort). hiding: the window is already taken for hidden,
// and its platform window hides next. Whether a frame is still pending when it returns.
Frame waitForWindowFrame(QWindow* window, bool hiding = false, int limitMs = LastResortMs) {
    if (window == nullptr || (!hiding && !window->isVisible()) || window->handle() == nullptr) {
        return Frame::None;
    }
    QPlatformWindow* platformWindow = window->handle();
    // The Wayland platform window is a QObject; its frame callback posts a call to it, which
    // delivers the update that was asked for only once the frame has come.
    const QPointer<QObject> platformObject = dynamic_cast<QObject*>(platformWindow);
    if (platformObject.isNull()) {
        return Frame::None;
    }
    const bool bounded = limitMs < LastResortMs;
    const QPointer<QWindow> guard = window;
    UpdateSwallower swallower;
    window->installEventFilter(&swallower);
    window->requestUpdate();
    // A frame asked for since the event loop last waited has not reached the compositor yet.
    flushToCompositor();
    const QDeadlineTimer deadline(limitMs);
    int* outcome = nullptr;
    Frame frame = Frame::None;
    for (;;) {
        QCoreApplication::sendPostedEvents(platformObject, QEvent::MetaCall);
        if (guard.isNull() || platformObject.isNull() || guard->handle() != platformWindow) {
            return Frame::None;
        }
        if (!platformWindow->hasPendingUpdateRequest()) {
            outcome = &counts.completed;
            break;
        }
        if (!bounded && !window->isExposed()) {
            // The compositor does not draw the window, so it sends no frame. One it sent before it
            // stopped is in after a round trip; none comes after, so hiding then races nothing.
            roundTripWithCompositor();
            QCoreApplication::sendPostedEvents(platformObject, QEvent::MetaCall);
            if (guard.isNull() || platformObject.isNull() || guard->handle() != platformWindow) {
                return Frame::None;
            }
            outcome =
                platformWindow->hasPendingUpdateRequest() ? &counts.notDrawn : &counts.completed;
            break;
        }
        if (deadline.hasExpired()) {
            outcome = bounded ? &counts.notDrawn : &counts.abandoned;
            frame = Frame::Pending;
            break;
        }
        waitForCompositorInput(
            static_cast<int>(std::min<qint64>(WaitSliceMs, deadline.remainingTime())));
        // Asked again: once a frame was late the toolkit takes the window for hidden, and the
        // frame's arrival then delivers no update; a new request delivers it once none is pending.
        platformWindow->requestUpdate();
    }
    ++*outcome;
    window->removeEventFilter(&swallower);
    return frame;
}

// Whether the close of this top-level widget, if accepted, ends the program: the application
// quits as its last window closes, its event loop runs, nothing holds it, and no other window
// that counts for that is shown (any other shown window without a transient parent is taken to
// count).
bool closeEndsTheProgram(const QWidget* widget) {
    if (!QGuiApplication::quitOnLastWindowClosed() || widget->parentWidget() != nullptr ||
        !widget->testAttribute(Qt::WA_QuitOnClose) || widget->windowHandle() == nullptr) {
        return false;
    }
    const auto* application =
        static_cast<QCoreApplicationPrivate*>(QObjectPrivate::get(QCoreApplication::instance()));
    if (!application->in_exec || application->quitLockRef.loadRelaxed() != 0) {
        return false;
    }
    for (const QWindow* other : QGuiApplication::topLevelWindows()) {
        if (other != widget->windowHandle() && other->isVisible() && other->type() != Qt::ToolTip &&
            other->transientParent() == nullptr) {
            return false;
        }
    }
    return true;
}

// The close that ends the program, of a window whose frame is pending and not coming: destroying
// the surface now would race that frame, and waiting could last as long as the compositor hides
// the window. The process ends here instead, the surface alive; the compositor removes it as the
// connection closes. Nothing is saved at Korvel's close; what must still happen on the way out
// (a print's end) is registered with at_quick_exit.
[[noreturn]] void endTheProgramKeepingTheSurface() {
    flushToCompositor();
    std::fflush(nullptr);
    std::quick_exit(EXIT_SUCCESS);
}

// As the application object is destroyed, before its event dispatcher goes. The exit round trip
// follows: below Qt 6.8 these windows' ends at exit make the toolkit's hang at exit far likelier
// without it (platform/README.md).
void settleBeforeExit() {
    if (!active) {
        return;
    }
    active = false;
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        if (window->handle() != nullptr) {
            (void)waitForWindowFrame(window);
            window->destroy();
        }
    }
}

// A close of a window whose frame is pending and not coming, taken up again once the compositor
// draws the window: the update asked for is delivered as the frame comes (or, once the toolkit
// took the window for hidden, the window is exposed again and asks anew). Removed with the
// window, or once it has closed it.
class DeferredClose : public QObject {
public:
    explicit DeferredClose(QWidget* widget) : QObject(widget), m_widget(widget) {
        widget->windowHandle()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* window = qobject_cast<QWindow*>(watched);
        if (window == nullptr || m_done) {
            return false;
        }
        if (event->type() == QEvent::Expose && window->isExposed() && window->handle() != nullptr) {
            // The update asked for is still pending in the toolkit, which would not ask again.
            if (window->handle()->hasPendingUpdateRequest()) {
                window->handle()->requestUpdate();
            } else {
                window->requestUpdate();
            }
        } else if (event->type() == QEvent::UpdateRequest) {
            m_done = true;
            window->removeEventFilter(this);
            QMetaObject::invokeMethod(
                m_widget,
                [widget = m_widget, self = this] {
                    delete self;
                    widget->close();
                },
                Qt::QueuedConnection);
        }
        return false;
    }

private:
    QWidget* m_widget;
    bool m_done = false;
};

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
        if (visible || !active) {
            return;
        }
        auto* window = qobject_cast<QWindow*>(sender());
        if (!closingLast.isNull() && closingLast->windowHandle() == window) {
            // The close that ends the program was accepted: it never waits long.
            closingLast = nullptr;
            if (waitForWindowFrame(window, true, ClosingFrameMs) == Frame::Pending) {
                endTheProgramKeepingTheSurface();
            }
            return;
        }
        (void)waitForWindowFrame(window, true);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Close) {
            auto* widget = qobject_cast<QWidget*>(watched);
            if (widget == nullptr || !widget->isWindow()) {
                return false;
            }
            if (closeEndsTheProgram(widget)) {
                // Its frame is waited for as it hides, once the close is accepted. A close
                // refused leaves nothing behind once the event has been handled.
                closingLast = widget;
                QMetaObject::invokeMethod(
                    this, [] { closingLast = nullptr; }, Qt::QueuedConnection);
            } else if (widget->isVisible() &&
                       waitForWindowFrame(widget->windowHandle(), false, ClosingFrameMs) ==
                           Frame::Pending) {
                // Hiding now would race the frame, and waiting could last as long as the
                // compositor hides the window: the close waits until the window is drawn.
                const QObjectList& children = widget->children();
                if (std::none_of(children.begin(), children.end(), [](const QObject* child) {
                        return dynamic_cast<const DeferredClose*>(child) != nullptr;
                    })) {
                    new DeferredClose(widget);
                }
                ++counts.deferredCloses;
                event->ignore();
                return true;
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
    settleWindowsAtExit(settleBeforeExit);
}

void waitForPendingFrame(QWidget* window) {
    if (!active || window == nullptr || !window->isWindow() || !window->isVisible()) {
        return;
    }
    (void)waitForWindowFrame(window->windowHandle());
}

#endif

} // namespace korvel
