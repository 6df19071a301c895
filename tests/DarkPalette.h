/*
 * Builds a palette by setting listed roles, one by one, on a default QPalette; roles outside the
 * list keep their default colours.
 */
#pragma once

#include <QColor>
#include <QPalette>
#include <QRgb>
#include <initializer_list>
#include <utility>

namespace korvel {

// A dark colour scheme, as a desktop's dark theme sets one: light text on dark grounds.
inline QPalette darkPalette() {
    QPalette dark;
    for (const auto& [role, colour] : std::initializer_list<std::pair<QPalette::ColorRole, QRgb>>{
             {QPalette::Window, 0x353535},
             {QPalette::WindowText, 0xFFFFFF},
             {QPalette::Base, 0x2A2A2A},
             {QPalette::AlternateBase, 0x424242},
             {QPalette::Text, 0xFFFFFF},
             {QPalette::Button, 0x353535},
             {QPalette::ButtonText, 0xFFFFFF},
             {QPalette::Light, 0x505050},
             {QPalette::Midlight, 0x404040},
             {QPalette::Mid, 0x303030},
             {QPalette::Dark, 0x202020},
             {QPalette::Shadow, 0x141414},
             {QPalette::Highlight, 0x2A82DA},
             {QPalette::HighlightedText, 0xFFFFFF}}) {
        // Without a colour group, setColor applies to the active, inactive and disabled groups
        // alike. QColor ignores the alpha byte of a QRgb, so these values with a zero top byte are
        // still opaque.
        dark.setColor(role, QColor{colour});
    }
    return dark;
}

} // namespace korvel
