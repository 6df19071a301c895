# A held shortcut that does not repeat is one use of its command, also where Qt's X11 platform
# leaves the X server's repeats unmarked: on the tests' own X server, with a print scheduler of
# the test's own (PrivateCupsServer, set up as for tst_printing). The toolkit's window system
# interface takes Qt's private platform header (Debian package qt6-base-private-dev), the X
# connection libxcb (libxcb1-dev).
if(NOT TARGET Qt6::GuiPrivate)
    find_package(Qt6 QUIET COMPONENTS GuiPrivate)
endif()
set(korvel_keyrepeat_qpa_header
    "${QT6_INSTALL_PREFIX}/${QT6_INSTALL_HEADERS}/QtGui/${Qt6Gui_VERSION}/QtGui/qpa/qwindowsysteminterface.h")
if(TARGET Qt6::GuiPrivate AND EXISTS "${korvel_keyrepeat_qpa_header}" AND X11_xcb_FOUND)
    add_executable(tst_keyrepeat tst_keyrepeat.cpp PrivateCupsServer.cpp)
    target_link_libraries(tst_keyrepeat PRIVATE korvel_mainwindow korvel_controls korvel_platform
        Qt6::Test Qt6::GuiPrivate X11::xcb Cups::Cups)
    get_target_property(korvel_keyrepeat_cups tst_printing COMPILE_DEFINITIONS)
    target_compile_definitions(tst_keyrepeat PRIVATE ${korvel_keyrepeat_cups})
    korvel_add_platform_test(tst_keyrepeat.xvfb xvfb tst_keyrepeat TIMEOUT 180)
else()
    korvel_leave_out(tst_keyrepeat.xvfb
        "Qt's private platform header (qt6-base-private-dev) or libxcb1-dev is missing")
endif()
