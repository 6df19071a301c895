# Real pointer input natively on Wayland, through a headless sway that the run starts itself
# (run-under-wayland). The seat of a compositor without input devices has no pointer: the tests
# add one with korvel-pointer, a client of the compositor's virtual pointer protocol.

find_package(PkgConfig)
if(PkgConfig_FOUND)
    pkg_check_modules(KORVEL_WAYLAND_CLIENT IMPORTED_TARGET wayland-client)
    pkg_get_variable(korvel_wayland_scanner_path wayland-scanner wayland_scanner)
    get_filename_component(korvel_wayland_scanner_dir "${korvel_wayland_scanner_path}" DIRECTORY)
endif()
find_program(KORVEL_WAYLAND_SCANNER wayland-scanner HINTS ${korvel_wayland_scanner_dir})
if(NOT KORVEL_WAYLAND_CLIENT_FOUND OR NOT KORVEL_WAYLAND_SCANNER)
    message(WARNING "sway is installed, but not libwayland-dev (wayland-client, wayland-scanner): "
                    "tst_waylandinput will not run; run script/bootstrap")
    return()
endif()

enable_language(C)

set(korvel_pointer_protocol ${CMAKE_CURRENT_SOURCE_DIR}/wayland/wlr-virtual-pointer-unstable-v1.xml)
set(korvel_pointer_generated ${CMAKE_CURRENT_BINARY_DIR}/wayland)
add_custom_command(
    OUTPUT ${korvel_pointer_generated}/wlr-virtual-pointer-unstable-v1-client-protocol.h
           ${korvel_pointer_generated}/wlr-virtual-pointer-unstable-v1-protocol.c
    COMMAND ${CMAKE_COMMAND} -E make_directory ${korvel_pointer_generated}
    COMMAND ${KORVEL_WAYLAND_SCANNER} client-header ${korvel_pointer_protocol}
            ${korvel_pointer_generated}/wlr-virtual-pointer-unstable-v1-client-protocol.h
    COMMAND ${KORVEL_WAYLAND_SCANNER} private-code ${korvel_pointer_protocol}
            ${korvel_pointer_generated}/wlr-virtual-pointer-unstable-v1-protocol.c
    DEPENDS ${korvel_pointer_protocol}
    COMMENT "Generating the virtual pointer protocol's client code"
    VERBATIM)

add_executable(korvel-pointer
    wayland/korvel-pointer.cpp
    ${korvel_pointer_generated}/wlr-virtual-pointer-unstable-v1-client-protocol.h
    ${korvel_pointer_generated}/wlr-virtual-pointer-unstable-v1-protocol.c)
target_include_directories(korvel-pointer PRIVATE ${korvel_pointer_generated})
# A plain Wayland client: no Qt.
set_target_properties(korvel-pointer PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
target_link_libraries(korvel-pointer PRIVATE PkgConfig::KORVEL_WAYLAND_CLIENT)

add_executable(tst_waylandinput tst_waylandinput.cpp)
target_link_libraries(tst_waylandinput PRIVATE korvel_mainwindow korvel_controls korvel_platform Qt6::Test)
add_dependencies(tst_waylandinput korvel-pointer)

if("wayland" IN_LIST KORVEL_TEST_PLATFORMS)
    korvel_add_platform_test(tst_waylandinput.wayland wayland tst_waylandinput TIMEOUT 120)
    # At output scale 2 the window draws at twice the pixels.
    korvel_add_platform_test(tst_waylandinput.wayland.2 wayland tst_waylandinput
        ENV KORVEL_WAYLAND_SCALE=2 TIMEOUT 120)
endif()

# Hundreds of closes through the compositor: message boxes, the File menu, the main window.
add_executable(tst_closing tst_closing.cpp)
target_link_libraries(tst_closing PRIVATE korvel_mainwindow korvel_controls korvel_platform Qt6::Test)
add_dependencies(tst_closing korvel-pointer ${KORVEL_PROGRAM_UNDER_TEST})
target_compile_definitions(tst_closing PRIVATE KORVEL_PROGRAM="$<TARGET_FILE:${KORVEL_PROGRAM_UNDER_TEST}>"
    KORVEL_CHECK_FRAME_CALLBACKS="${CMAKE_CURRENT_SOURCE_DIR}/check-frame-callbacks")

if("wayland" IN_LIST KORVEL_TEST_PLATFORMS)
    korvel_add_platform_test(tst_closing.wayland wayland tst_closing TIMEOUT 240)
    # The program's end races the toolkit's threads at exit. On one processor, where the threads
    # take turns, the hang showed at 13 to 17 closes in 100 without the exit round trip on Qt 6.4.2
    # (and at none in 200 on many processors): 50 closes then miss it in about 1 run in 1,000.
    add_test(NAME tst_closing.wayland.onecore
        COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/run-on-one-core ${KORVEL_RUN_TEST} wayland --
                $<TARGET_FILE:tst_closing> theProgramEndsAsItsWindowCloses)
    set_tests_properties(tst_closing.wayland.onecore PROPERTIES LABELS wayland TIMEOUT 120
        SKIP_RETURN_CODE 77)
    # The same closes, read in the client's own record of the protocol: no surface may go while
    # a frame callback asked for on it is pending. Only where the program waits for frames: from
    # Qt 6.8 on the toolkit destroys a pending callback safely itself, and nothing waits.
    if(Qt6Gui_VERSION VERSION_GREATER_EQUAL 6.8)
        korvel_leave_out(tst_closing.wayland.frames
            "Qt ${Qt6Gui_VERSION} destroys a pending frame callback safely: the program waits for none")
    else()
    add_test(NAME tst_closing.wayland.frames
        COMMAND ${KORVEL_RUN_TEST} wayland -- ${CMAKE_CURRENT_SOURCE_DIR}/check-frame-callbacks
                $<TARGET_FILE:tst_closing>)
    set_tests_properties(tst_closing.wayland.frames PROPERTIES LABELS wayland TIMEOUT 300
        SKIP_RETURN_CODE 77)
    endif()
endif()
