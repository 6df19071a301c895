# The points script/screenshot clicks at, against the window as built, offscreen and on a real
# X server as the screenshot is taken.
add_executable(tst_screenshotpoints tst_screenshotpoints.cpp)
target_link_libraries(tst_screenshotpoints PRIVATE korvel_mainwindow korvel_controls korvel_platform Qt6::Test)
korvel_add_platform_test(tst_screenshotpoints.offscreen offscreen tst_screenshotpoints)
korvel_add_platform_test(tst_screenshotpoints.xvfb xvfb tst_screenshotpoints)
