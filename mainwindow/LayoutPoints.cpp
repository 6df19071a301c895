// Prints the window's title and where script/screenshot points and clicks, as bash assignments.

#include "mainwindow/ScreenshotPoints.h"

#include <cstdio>
#include <string_view>

namespace {

using korvel::layout::NamedPoint;

// Count is deduced from the array, so one template prints both the sixteen colours and the five
// tools.
template <std::size_t Count>
void printArray(const char* name, const std::array<NamedPoint, Count>& entries) {
    std::printf("declare -A %s=(\n", name);
    for (const NamedPoint& entry : entries) {
        // The quotes keep a name with a space as one key: lime green prints as ["lime green"]="312
        // 480", x before y.
        std::printf("    [\"%s\"]=\"%d %d\"\n", entry.name, entry.point.x(), entry.point.y());
    }
    std::printf(")\n");
}

} // namespace

int main() {
    constexpr korvel::layout::ScreenshotPoints points = korvel::layout::screenshotPoints();
    // A single quote in the title would end the bash string early, so such a title stops the
    // build.
    static_assert(std::string_view{korvel::layout::WindowTitle}.find('\'') ==
                      std::string_view::npos,
                  "the title is printed in single quotes");
    std::printf("window_title='%s'\n", korvel::layout::WindowTitle);
    // 7695 twips at 15 to a pixel print as 513.
    std::printf("client_height=%d\n", korvel::layout::toPixels(korvel::layout::ClientHeight));
    printArray("colour", points.colours);
    printArray("tool", points.tools);
    std::printf("slider_track=\"%d %d\"\n", points.sliderTrack.x(), points.sliderTrack.y());
    std::printf("swatch=\"%d %d\"\n", points.swatch.x(), points.swatch.y());
    return 0;
}
