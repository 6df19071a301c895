# The window on the desktops people run (tst_desktops): their dark colour schemes through Qt's
# platform themes, fractional scales, large fonts, every style. Each run sets its desktop's
# variables on purpose, after the runner has cleaned the session's out.

add_executable(tst_desktops tst_desktops.cpp)
target_link_libraries(tst_desktops PRIVATE korvel_mainwindow korvel_controls korvel_platform Qt6::Test)

# With the desktop's own scheme, a dark palette set by hand, every style and large fonts.
foreach(platform IN LISTS KORVEL_TEST_PLATFORMS)
    korvel_add_platform_test(tst_desktops.${platform} ${platform} tst_desktops)
endforeach()

# Scales: the frames' outlines and the options' indicators whole where the device grid falls
# between logical pixels. On X11 also as a 144 dpi desktop sets it, through the font resolution.
foreach(scale 1.25 1.5 1.75 2)
    foreach(platform offscreen xvfb)
        korvel_add_platform_test(tst_desktops.${platform}.${scale} ${platform} tst_desktops
            ENV QT_SCALE_FACTOR=${scale})
    endforeach()
endforeach()
korvel_add_platform_test(tst_desktops.xvfb.144dpi xvfb tst_desktops ENV QT_FONT_DPI=144)
if("wayland" IN_LIST KORVEL_TEST_PLATFORMS)
    # Qt's own factor, and the compositor's output at 150 %: Qt from 6.5 draws at that scale where
    # the compositor offers fractional scaling, before that at the next whole one.
    korvel_add_platform_test(tst_desktops.wayland.1.5 wayland tst_desktops
        ENV QT_SCALE_FACTOR=1.5)
    korvel_add_platform_test(tst_desktops.wayland.output.1.5 wayland tst_desktops
        ENV KORVEL_WAYLAND_SCALE=1.5)
endif()

# The desktops' dark schemes. Qt's KDE theme reads Breeze Dark from a kdeglobals that the test
# writes into a configuration folder of its own; GTK's theme takes Adwaita dark. Neither theme
# loads on the offscreen platform (GTK needs a display), so these run on the real ones. GTK's
# accessibility bridge stays off: it keeps two strings until the process ends, which
# LeakSanitizer reports, and the test reads no accessibility.
foreach(platform IN LISTS KORVEL_TEST_PLATFORMS)
    if(platform STREQUAL "offscreen")
        continue()
    endif()
    korvel_add_platform_test(tst_desktops.kde.${platform} ${platform} tst_desktops
        ENV XDG_CURRENT_DESKTOP=KDE KDE_SESSION_VERSION=5)
    korvel_add_platform_test(tst_desktops.gtk.${platform} ${platform} tst_desktops
        ENV QT_QPA_PLATFORMTHEME=gtk3 GTK_THEME=Adwaita:dark NO_AT_BRIDGE=1)
endforeach()

# Starting with no display: one line and status 1, not Qt's abort. On every platform, so that the
# run's own display (none needed offscreen, its X server, its compositor) is found.
add_executable(tst_nodisplay tst_nodisplay.cpp)
target_link_libraries(tst_nodisplay PRIVATE korvel_mainwindow korvel_controls korvel_platform Qt6::Test)
target_compile_definitions(tst_nodisplay PRIVATE KORVEL_PROGRAM="$<TARGET_FILE:${KORVEL_PROGRAM_UNDER_TEST}>")
add_dependencies(tst_nodisplay ${KORVEL_PROGRAM_UNDER_TEST})
foreach(platform IN LISTS KORVEL_TEST_PLATFORMS)
    korvel_add_platform_test(tst_nodisplay.${platform} ${platform} tst_nodisplay)
endforeach()
