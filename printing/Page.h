#pragma once

#include <QByteArray>
#include <QPageLayout>
#include <optional>

namespace korvel {

// One page in PDF holding one empty line at the top of its printable area, or none when it
// cannot be made.
[[nodiscard]] std::optional<QByteArray> emptyLinePage(const QPageLayout& layout);

// A page layout as one line of text, and back: the print job tells the program the printer's
// page this way.
[[nodiscard]] QByteArray layoutToText(const QPageLayout& layout);
[[nodiscard]] std::optional<QPageLayout> layoutFromText(const QByteArray& text);

} // namespace korvel
