# The Debian package on a clean system: tests/check-package makes it from a release build of its
# own, installs it into a fresh minimal root of this machine's Debian release, starts it there,
# sees its window, and purges it again. In the normal build only: the sanitizer build would only
# repeat it, and inside a test root (script/test-on) there is no root to make.
if(KORVEL_SANITIZE)
    korvel_leave_out(package.install "the sanitizer build would only repeat the normal build's")
    return()
endif()
if(DEFINED ENV{KORVEL_TEST_ROOT})
    message(STATUS "Inside the test root $ENV{KORVEL_TEST_ROOT}: package.install is not added")
    korvel_leave_out(package.install "inside a test root there is no root to make")
    return()
endif()

add_test(NAME package.install
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/check-package ${CMAKE_CURRENT_BINARY_DIR}/package)
# It builds the program once more and downloads into the root: generous, and it takes two cores.
set_tests_properties(package.install PROPERTIES
    LABELS package
    TIMEOUT 1800
    SKIP_RETURN_CODE 77
    PROCESSORS 2)
