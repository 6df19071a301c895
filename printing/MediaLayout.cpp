#include "MediaLayout.h"

#include "CupsLibrary.h"

#include <QLocale>
#include <QMarginsF>
#include <QPageSize>
#include <QSizeF>
#include <memory>

namespace korvel::cupsclient {

namespace {

[[nodiscard]] QPageLayout pageLayout(double widthMm, double lengthMm, const QMarginsF& margins) {
    return QPageLayout{QPageSize{QSizeF(widthMm, lengthMm), QPageSize::Millimeter},
                       QPageLayout::Portrait, margins, QPageLayout::Millimeter};
}

} // namespace

// The printer's default media, as the server reports it; the usual size for the locale when the
// server names none. The printer's description, already at hand, names it mostly; asking the
// server for the media's margins takes three more requests, each another wait.
QPageLayout defaultPageLayout(http_t* http, cups_dest_t* printer) {
    // Both in hundredths of millimetres.
    constexpr double PerMillimetre = 100.0;
    const CupsLibrary& library = cups();
    if (const char* name = library.cupsGetOption("media", printer->num_options, printer->options);
        name != nullptr) {
        if (const pwg_media_t* media = library.pwgMediaForPWG(name);
            media != nullptr && media->width > 0 && media->length > 0) {
            return pageLayout(media->width / PerMillimetre, media->length / PerMillimetre, {});
        }
    }
    const std::unique_ptr<cups_dinfo_t, DestInfoFree> info{library.cupsCopyDestInfo(http, printer)};
    cups_size_t media{};
    if (info != nullptr &&
        library.cupsGetDestMediaDefault(http, printer, info.get(), CUPS_MEDIA_FLAGS_DEFAULT,
                                        &media) != 0 &&
        media.width > 0 && media.length > 0) {
        return pageLayout(media.width / PerMillimetre, media.length / PerMillimetre,
                          QMarginsF{media.left / PerMillimetre, media.top / PerMillimetre,
                                    media.right / PerMillimetre, media.bottom / PerMillimetre});
    }
    const auto fallback = QLocale().measurementSystem() == QLocale::ImperialUSSystem
                              ? QPageSize::Letter
                              : QPageSize::A4;
    return QPageLayout{QPageSize{fallback}, QPageLayout::Portrait, QMarginsF{}};
}

} // namespace korvel::cupsclient
