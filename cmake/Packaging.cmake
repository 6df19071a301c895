# The Debian package, made by CPack from the install rules:
#   cpack --config <build tree>/CPackConfig.cmake -B <output directory>
# script/package does this on the release build and checks the result with lintian.

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME korvel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Korvel developers")
set(CPACK_PACKAGE_CONTACT "The Korvel developers <developers@korvel.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "drawing program with sixteen colours and five tools")
set(CPACK_PACKAGE_DESCRIPTION [=[
Korvel is a small drawing program that fits in one window: a white canvas,
sixteen colours and five tools (Pen, Line, Circle, Rectangle and Eraser) with
a pen width from 1 to 30 pixels. Pick a colour and a tool, then draw with the
mouse.

The File menu clears the canvas or prints one blank page on the default
printer through CUPS; the drawing itself is not printed. Drawings are not
saved.

Korvel runs on X11 and, with qt6-wayland, natively on Wayland.]=])
set(CPACK_PACKAGE_INSTALL_DIRECTORY korvel)
set(CPACK_STRIP_FILES TRUE)

# The plain install, and what only the package carries: its Debian changelog, which
# data/CMakeLists.txt puts in the component "debian".
set(CPACK_INSTALL_CMAKE_PROJECTS
    "${PROJECT_BINARY_DIR};${PROJECT_NAME};ALL;/"
    "${PROJECT_BINARY_DIR};${PROJECT_NAME};debian;/")

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT) # korvel_<version>_<architecture>.deb
# CPack names the machine's own architecture; a cross build (cmake/aarch64-linux-gnu.cmake) is
# for another.
if(CMAKE_CROSSCOMPILING AND CMAKE_SYSTEM_PROCESSOR STREQUAL "aarch64")
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
endif()
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)

# The libraries the program links come from dpkg-shlibdeps. Two are loaded at run time, so no
# library dependency names them: libcups, opened on the first print (libcups2t64 from Debian 13
# on), and the SVG icon support for the scalable icon and a build without PNG icons, whose
# package is named in DebianPackageNames.txt.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
cmake_host_system_information(RESULT korvel_os QUERY DISTRIB_ID DISTRIB_VERSION_ID)
list(GET korvel_os 0 korvel_os_id)
list(GET korvel_os 1 korvel_os_version)
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/DebianPackageNames.txt korvel_svg_names
    REGEX "^svg-plugins[ \t]")
string(REGEX REPLACE "[ \t]+" ";" korvel_svg_names "${korvel_svg_names}")
if(korvel_os_id STREQUAL "debian" AND korvel_os_version STREQUAL "12")
    list(GET korvel_svg_names 1 korvel_svg_package)
else()
    list(GET korvel_svg_names 2 korvel_svg_package)
endif()
set(KORVEL_DEB_SVG_PACKAGE ${korvel_svg_package} CACHE STRING
    "The Debian package that brings Qt's SVG icon plugin on the release packaged for")
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${KORVEL_DEB_SVG_PACKAGE}, libcups2t64 | libcups2")
# Built on Qt's private API (Qt before 6.8, see platform/CMakeLists.txt), the program works only
# with the exact Qt it was built against. Debian's Qt names its ABI in qt6-base-abi, and its
# symbols files have dpkg-shlibdeps add "qt6-base-abi (= <version>)" already, so it is not added
# here as well; script/package checks that it is there, once.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS qt6-wayland)

include(CPack)
