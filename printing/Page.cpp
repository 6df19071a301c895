/*
 * Draws the one-page PDF that a print sends and carries a page layout between the two processes as
 * text. The job writes its printer's layout as six numbers; the program parses them, and
 * emptyLinePage renders a page of that size, whose bytes go back to the job. Failures give an
 * empty optional, so no partial document gets out.
 */
#include "Page.h"

#include <QBuffer>
#include <QFontMetricsF>
#include <QList>
#include <QMarginsF>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QString>
#include <array>

namespace korvel {

namespace {

constexpr const char* Title = "Korvel";

} // namespace

std::optional<QByteArray> emptyLinePage(const QPageLayout& layout) {
    QByteArray document;
    QBuffer buffer{&document};
    if (!buffer.open(QIODevice::WriteOnly)) {
        return std::nullopt;
    }
    {
        // The inner scope destroys painter and writer before the bytes are returned; both write
        // through the buffer into document.
        QPdfWriter writer{&buffer};
        writer.setCreator(QString::fromUtf8(Title));
        writer.setTitle(QString::fromUtf8(Title));
        if (!writer.setPageLayout(layout)) {
            return std::nullopt;
        }
        QPainter painter;
        if (!painter.begin(&writer)) {
            return std::nullopt;
        }
        // The line sits at the top of the printable area; being empty, it leaves no mark.
        const QFontMetricsF metrics{painter.font(), &writer};
        // The point given is the baseline, so at y = 0 the text would stand above the printable
        // area.
        painter.drawText(QPointF{0.0, metrics.ascent()}, QString{});
        if (!painter.end()) {
            return std::nullopt;
        }
    }
    return document;
}

QByteArray layoutToText(const QPageLayout& layout) {
    const QSizeF size = layout.pageSize().size(QPageSize::Millimeter);
    const QMarginsF margins = layout.margins(QPageLayout::Millimeter);
    QByteArray text;
    // A4 with 5 mm margins becomes "210 297 5 5 5 5".
    for (const qreal value : {size.width(), size.height(), margins.left(), margins.top(),
                              margins.right(), margins.bottom()}) {
        text += QByteArray::number(value, 'g', 10) + ' ';
    }
    // A trailing space would split into a seventh, empty field, which layoutFromText rejects.
    text.chop(1);
    return text;
}

std::optional<QPageLayout> layoutFromText(const QByteArray& text) {
    const QList<QByteArray> fields = text.split(' ');
    constexpr qsizetype Fields = 6;
    if (fields.size() != Fields) {
        return std::nullopt;
    }
    std::array<qreal, Fields> values{};
    for (qsizetype i = 0; i < Fields; ++i) {
        bool ok = false;
        values.at(static_cast<std::size_t>(i)) = fields.at(i).toDouble(&ok);
        if (!ok) {
            return std::nullopt;
        }
    }
    const auto [width, length, left, top, right, bottom] = values;
    if (!(width > 0 && length > 0)) {
        return std::nullopt;
    }
    return QPageLayout{QPageSize{QSizeF(width, length), QPageSize::Millimeter},
                       QPageLayout::Portrait, QMarginsF{left, top, right, bottom},
                       QPageLayout::Millimeter};
}

} // namespace korvel
