#include "platform/Platform.h"

#include <QAction>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QShortcut>

namespace korvel {

#ifndef KORVEL_WITHOUT_SHORTCUT_REPEAT

namespace {

// Qt's X11 platform marks a key's auto-repeat only when, as it handles the X server's release,
// it finds the repeat's press already read from the connection. When the press comes later, it
// delivers an ordinary release and an ordinary press of the same key, both with the X server's
// one timestamp. No hand lets a key go and presses it again within the same millisecond: such a
// press is the key's repeat, and a shortcut that does not repeat is not used again, as Qt does
// with a marked repeat: the press is then taken as used. Other presses, and shortcuts that
// repeat, are left as they come.
class UnmarkedRepeatFilter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::KeyRelease:
        case QEvent::KeyPress:
        case QEvent::ShortcutOverride:
            see(*static_cast<const QKeyEvent*>(event));
            return false;
        case QEvent::Shortcut:
            // Sent to the shortcut's owner while the press is handled, after its override.
            return m_last.press && m_last.unmarkedRepeat && !repeats(watched);
        default:
            return false;
        }
    }

private:
    struct Key {
        bool press = false;
        quint32 scanCode = 0;
        quint64 timestamp = 0;
        bool unmarkedRepeat = false;
    };

    // Each key event is seen more than once (its window, the focus widget, the parents): the
    // verdict on a press is taken the first time.
    void see(const QKeyEvent& key) {
        const bool press = key.type() != QEvent::KeyRelease;
        const bool sameKey =
            key.nativeScanCode() == m_last.scanCode && key.timestamp() == m_last.timestamp;
        if (press && m_last.press && sameKey) {
            return;
        }
        // Events made without the window system (a scan code of 0) carry no X time.
        const bool unmarkedRepeat =
            press && !m_last.press && sameKey && key.nativeScanCode() != 0 && !key.isAutoRepeat();
        m_last = {press, key.nativeScanCode(), key.timestamp(), unmarkedRepeat};
    }

    [[nodiscard]] static bool repeats(const QObject* owner) {
        if (const auto* action = qobject_cast<const QAction*>(owner)) {
            return action->autoRepeat();
        }
        if (const auto* shortcut = qobject_cast<const QShortcut*>(owner)) {
            return shortcut->autoRepeat();
        }
        return true;
    }

    Key m_last;
};

} // namespace

void useShortcutsOncePerPress() {
    if (qGuiApp == nullptr || QGuiApplication::platformName() != QLatin1String("xcb")) {
        return;
    }
    static bool installed = false;
    if (installed) {
        return;
    }
    installed = true;
    // The application owns the filter and keeps it for the rest of the program.
    qGuiApp->installEventFilter(new UnmarkedRepeatFilter(qGuiApp));
}

#else

void useShortcutsOncePerPress() {}

#endif

} // namespace korvel
