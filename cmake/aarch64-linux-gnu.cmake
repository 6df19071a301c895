# A cross build for 64-bit Arm Debian (arm64, as on the Raspberry Pi) on an amd64 Debian, with
# the arm64 libraries installed through multiarch (KORVEL_CROSS_ARCH=arm64 script/bootstrap test):
#   cmake --preset debug --toolchain cmake/aarch64-linux-gnu.cmake
# or CMAKE_TOOLCHAIN_FILE set to this file in the environment of the first configure.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

# pkg-config reads the arm64 libraries' files only.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig)

# moc, rcc and uic come from the machine's own Qt (amd64 qt6-base-dev).
execute_process(COMMAND dpkg-architecture -qDEB_BUILD_MULTIARCH
    OUTPUT_VARIABLE korvel_build_multiarch OUTPUT_STRIP_TRAILING_WHITESPACE)
set(QT_HOST_PATH /usr)
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/${korvel_build_multiarch}/cmake)

# Where qemu-user is at hand, CMake runs the programs it builds through it; the tests themselves
# need no prefix where binfmt_misc starts arm64 programs through qemu (script/test-on).
find_program(KORVEL_QEMU_AARCH64 qemu-aarch64 HINTS /opt/qemu-user/usr/bin)
if(KORVEL_QEMU_AARCH64)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${KORVEL_QEMU_AARCH64} -L /)
endif()
