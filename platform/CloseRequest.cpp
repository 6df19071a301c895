#include "platform/Platform.h"

#include <QAbstractNativeEventFilter>
#include <QGuiApplication>
#include <QPointer>
#include <QWindow>

#if defined(KORVEL_HAS_XCB) && !defined(KORVEL_WITHOUT_CLOSE_PAST_MODAL)
#include <cstdlib>
#include <cstring>
#include <memory>
#include <xcb/xcb.h>
#endif

namespace korvel {

#if defined(KORVEL_HAS_XCB) && !defined(KORVEL_WITHOUT_CLOSE_PAST_MODAL)

namespace {

[[nodiscard]] xcb_atom_t internAtom(xcb_connection_t* connection, const char* name) {
    const xcb_intern_atom_cookie_t cookie =
        xcb_intern_atom(connection, 1, static_cast<std::uint16_t>(std::strlen(name)), name);
    const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply{
        xcb_intern_atom_reply(connection, cookie, nullptr), &std::free};
    return reply != nullptr ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

// Qt's X11 platform drops the window manager's request to close a window while a modal window
// blocks it (a message box, say): the close is lost for good. The request is passed on here as
// the toolkit's own close of the window, which Qt carries out, modal window or not, as it does
// for the compositor's close on Wayland.
class CloseRequestFilter : public QAbstractNativeEventFilter {
public:
    CloseRequestFilter(xcb_atom_t protocols, xcb_atom_t deleteWindow)
        : m_protocols(protocols), m_deleteWindow(deleteWindow) {}

    bool nativeEventFilter(const QByteArray& eventType, void* message,
                           qintptr* /*result*/) override {
        if (eventType != "xcb_generic_event_t") {
            return false;
        }
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        constexpr std::uint8_t SentEvent = 0x80;
        if ((event->response_type & ~SentEvent) != XCB_CLIENT_MESSAGE) {
            return false;
        }
        const auto* request = static_cast<const xcb_client_message_event_t*>(message);
        QWindow* modal = QGuiApplication::modalWindow();
        if (modal == nullptr || request->format != 32 || request->type != m_protocols ||
            request->data.data32[0] != m_deleteWindow) {
            return false;
        }
        for (QWindow* window : QGuiApplication::topLevelWindows()) {
            if (window != modal && window->handle() != nullptr &&
                window->winId() == request->window) {
                QMetaObject::invokeMethod(
                    window,
                    [blocked = QPointer<QWindow>(window)] {
                        if (blocked != nullptr) {
                            blocked->close();
                        }
                    },
                    Qt::QueuedConnection);
                return true;
            }
        }
        return false;
    }

private:
    xcb_atom_t m_protocols;
    xcb_atom_t m_deleteWindow;
};

} // namespace

void closeWindowsBlockedByModalOnRequest() {
    auto* x11 = qGuiApp != nullptr ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>()
                                   : nullptr;
    if (x11 == nullptr) {
        return;
    }
    static bool installed = false;
    if (installed) {
        return;
    }
    // The offscreen platform offers the interface without a connection.
    xcb_connection_t* connection = x11->connection();
    if (connection == nullptr) {
        return;
    }
    const xcb_atom_t protocols = internAtom(connection, "WM_PROTOCOLS");
    const xcb_atom_t deleteWindow = internAtom(connection, "WM_DELETE_WINDOW");
    if (protocols == xcb_atom_t{XCB_ATOM_NONE} || deleteWindow == xcb_atom_t{XCB_ATOM_NONE}) {
        return;
    }
    installed = true;
    // The application keeps it once installed; it lives for the rest of the program.
    static CloseRequestFilter filter{protocols, deleteWindow};
    qGuiApp->installNativeEventFilter(&filter);
}

#else

void closeWindowsBlockedByModalOnRequest() {}

#endif

} // namespace korvel
