# What the program's start leaves out (tst_start): Mesa's EGL where the compositor draws the title
# bar, GLX's drivers under GTK's theme, an input method, on each platform; on a compositor that
# draws no title bars (weston), Qt's own title bar kept.
add_executable(tst_start tst_start.cpp)
find_package(X11 REQUIRED)
target_link_libraries(tst_start PRIVATE korvel_mainwindow korvel_platform Qt6::Test X11::xcb)
foreach(platform IN LISTS KORVEL_TEST_PLATFORMS)
    korvel_add_platform_test(tst_start.${platform} ${platform} tst_start)
    # An input method that takes the connection and never answers: the test offers it; without
    # the program's defence the start waits for it for ever, until the timeout.
    korvel_add_platform_test(tst_start.${platform}.ibus ${platform} tst_start
        ENV QT_IM_MODULE=ibus TIMEOUT 60)
endforeach()
if("xvfb" IN_LIST KORVEL_TEST_PLATFORMS)
    # The run's X server is new: GDK's first start on it, the one that looks for GL visuals. GTK's
    # accessibility bridge is left to the program: the test offers it a bus.
    korvel_add_platform_test(tst_start.xvfb.gtk xvfb tst_start
        ENV QT_QPA_PLATFORMTHEME=gtk3 GTK_THEME=Adwaita:dark)
endif()
find_program(KORVEL_WESTON weston)
if(KORVEL_WESTON)
    korvel_add_platform_test(tst_start.weston weston tst_start)
else()
    message(STATUS "weston not found: tst_start.weston will not run")
endif()
