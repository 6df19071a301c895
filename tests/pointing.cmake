# Touch screens and pens on the canvas and the controls. The pen's events enter through Qt's
# window system interface, as a platform's do, which takes Qt's private headers (Debian package
# qt6-base-private-dev).
if(NOT TARGET Qt6::GuiPrivate)
    find_package(Qt6 QUIET COMPONENTS GuiPrivate)
endif()
set(korvel_have_qpa_private FALSE)
# Debian's qt6-base-dev defines the target even without the headers (qt6-base-private-dev), and a
# compile check against it would then stop the configuration: look for a header first.
set(korvel_qpa_header "${QT6_INSTALL_PREFIX}/${QT6_INSTALL_HEADERS}/QtGui/${Qt6Gui_VERSION}")
string(APPEND korvel_qpa_header "/QtGui/qpa/qwindowsysteminterface_p.h")
if(TARGET Qt6::GuiPrivate AND EXISTS "${korvel_qpa_header}")
    include(CheckIncludeFileCXX)
    # Checked at every configuration, so that installing the headers later is noticed.
    unset(KORVEL_HAVE_QPA_PRIVATE CACHE)
    set(CMAKE_REQUIRED_LIBRARIES Qt6::GuiPrivate)
    set(CMAKE_REQUIRED_QUIET ON)
    check_include_file_cxx(qpa/qwindowsysteminterface_p.h KORVEL_HAVE_QPA_PRIVATE)
    unset(CMAKE_REQUIRED_LIBRARIES)
    unset(CMAKE_REQUIRED_QUIET)
    set(korvel_have_qpa_private ${KORVEL_HAVE_QPA_PRIVATE})
endif()
if(korvel_have_qpa_private)
    korvel_add_gui_test(tst_pointing SOURCES tst_pointing.cpp LIBRARIES Qt6::GuiPrivate)
    # A burst of mouse moves queued faster than they are handled: none may be merged away.
    korvel_add_gui_test(tst_fastinput SOURCES tst_fastinput.cpp LIBRARIES Qt6::GuiPrivate)
else()
    message(WARNING "Qt's private headers are missing (Debian package qt6-base-private-dev): "
                    "the touch, pen and fast-input tests will not be built")
endif()
