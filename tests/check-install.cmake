# Installs a build into a staging directory and checks the desktop integration in it.
#
#   cmake -DBUILD_DIR=<build tree> -DSTAGE_DIR=<scratch directory inside it>
#         [-DCONFIG=<configuration>] -DBINDIR=<bin dir> -DDATADIR=<data dir>
#         -DBINARY=<program file name> -DDESKTOP_ID=<entry file name>
#         -DICON_NAME=<icon name> -DMETAINFO_NAME=<metainfo file name>
#         [-DDESKTOP_FILE_VALIDATE=<program>] [-DAPPSTREAMCLI=<program>]
#         -P check-install.cmake
#
# Everything is installed with DESTDIR set to STAGE_DIR, so even a destination given as an
# absolute path stays inside it. STAGE_DIR is emptied first and must lie inside BUILD_DIR.

cmake_minimum_required(VERSION 3.25)

foreach(variable BUILD_DIR STAGE_DIR BINDIR DATADIR BINARY DESKTOP_ID ICON_NAME METAINFO_NAME)
    if("${${variable}}" STREQUAL "")
        message(FATAL_ERROR "check-install: ${variable} is not set")
    endif()
endforeach()

set(failures 0)
macro(fail text)
    message(SEND_ERROR "${text}")
    math(EXPR failures "${failures} + 1")
endmacro()

cmake_path(ABSOLUTE_PATH BUILD_DIR NORMALIZE OUTPUT_VARIABLE build_dir)
cmake_path(ABSOLUTE_PATH STAGE_DIR NORMALIZE OUTPUT_VARIABLE stage_dir)
cmake_path(IS_PREFIX build_dir "${stage_dir}" NORMALIZE stage_in_build)
if(NOT stage_in_build OR stage_dir STREQUAL build_dir)
    message(FATAL_ERROR "check-install: ${stage_dir} is not a directory inside ${build_dir}")
endif()

# The prefix a distribution would use; DESTDIR puts it under the staging directory.
set(prefix /usr)
function(staged_path dir out)
    if(IS_ABSOLUTE "${dir}")
        set(${out} "${stage_dir}${dir}" PARENT_SCOPE)
    else()
        set(${out} "${stage_dir}${prefix}/${dir}" PARENT_SCOPE)
    endif()
endfunction()
staged_path("${BINDIR}" bindir)
staged_path("${DATADIR}" datadir)

file(REMOVE_RECURSE "${stage_dir}")
file(MAKE_DIRECTORY "${stage_dir}")

# Installing rewrites the build tree's install manifest; keep the one a real install left.
set(manifest "${build_dir}/install_manifest.txt")
if(EXISTS "${manifest}")
    file(COPY_FILE "${manifest}" "${stage_dir}/install_manifest.txt.saved")
endif()

set(config_args)
if(NOT "${CONFIG}" STREQUAL "")
    set(config_args --config "${CONFIG}")
endif()
execute_process(
    COMMAND "${CMAKE_COMMAND}" -E env "DESTDIR=${stage_dir}"
            "${CMAKE_COMMAND}" --install "${build_dir}" --prefix "${prefix}" ${config_args}
    RESULT_VARIABLE install_result
    OUTPUT_VARIABLE install_output
    ERROR_VARIABLE install_output)

if(EXISTS "${manifest}")
    file(STRINGS "${manifest}" installed)
else()
    set(installed)
endif()
if(EXISTS "${stage_dir}/install_manifest.txt.saved")
    file(RENAME "${stage_dir}/install_manifest.txt.saved" "${manifest}")
else()
    file(REMOVE "${manifest}")
endif()

if(NOT install_result EQUAL 0)
    message(FATAL_ERROR "check-install: the install failed (${install_result}):\n${install_output}")
endif()
# The manifest lists what was installed as if DESTDIR were empty.
foreach(file IN LISTS installed)
    if(NOT EXISTS "${stage_dir}${file}" AND NOT IS_SYMLINK "${stage_dir}${file}")
        fail("not installed into the staging directory: ${file}")
    endif()
endforeach()

# The program.
set(program "${bindir}/${BINARY}")
if(NOT EXISTS "${program}" OR IS_DIRECTORY "${program}")
    fail("the program is missing: ${program}")
else()
    file(READ "${program}" magic LIMIT 4 HEX)
    if(NOT magic STREQUAL "7f454c46")
        fail("the program is not an ELF executable: ${program}")
    endif()
endif()

# The menu entry, and what it names.
set(entry "${datadir}/applications/${DESKTOP_ID}")
set(icon "${datadir}/icons/hicolor/scalable/apps/${ICON_NAME}.svg")
if(NOT EXISTS "${entry}")
    fail("the desktop entry is missing: ${entry}")
else()
    file(STRINGS "${entry}" icon_lines REGEX "^Icon=")
    if(NOT icon_lines STREQUAL "Icon=${ICON_NAME}")
        fail("the desktop entry should say Icon=${ICON_NAME}, not: ${icon_lines}")
    endif()
    file(STRINGS "${entry}" exec_lines REGEX "^Exec=")
    string(REGEX REPLACE "^Exec=([^ ]+).*" "\\1" exec_program "${exec_lines}")
    if(NOT exec_program STREQUAL BINARY)
        fail("the desktop entry should run ${BINARY}, not: ${exec_lines}")
    endif()
    if(DESKTOP_FILE_VALIDATE)
        execute_process(COMMAND "${DESKTOP_FILE_VALIDATE}" "${entry}"
            RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
        if(NOT result EQUAL 0)
            fail("desktop-file-validate rejects the installed entry:\n${output}")
        endif()
    endif()
endif()

# The icon.
if(NOT EXISTS "${icon}")
    fail("the icon is missing: ${icon}")
else()
    file(READ "${icon}" icon_text)
    if(NOT icon_text MATCHES "<svg[ \t\r\n][^>]*viewBox=")
        fail("the icon is not an SVG with a viewBox: ${icon}")
    endif()
    if(icon_text MATCHES "href=\"(https?:|file:|[^#\"])")
        fail("the icon refers to something outside itself: ${icon}")
    endif()
endif()

# The metainfo, and what it names.
set(metainfo "${datadir}/metainfo/${METAINFO_NAME}")
if(NOT EXISTS "${metainfo}")
    fail("the metainfo is missing: ${metainfo}")
else()
    file(READ "${metainfo}" metainfo_text)
    string(REGEX MATCH "<id>([^<]*)</id>" _ "${metainfo_text}")
    set(component_id "${CMAKE_MATCH_1}")
    if(NOT METAINFO_NAME STREQUAL "${component_id}.metainfo.xml")
        fail("the metainfo file name does not follow its component id ${component_id}")
    endif()
    if(NOT metainfo_text MATCHES "<launchable type=\"desktop-id\">${DESKTOP_ID}</launchable>")
        fail("the metainfo does not name ${DESKTOP_ID} as its launchable")
    endif()
    if(NOT metainfo_text MATCHES "<binary>${BINARY}</binary>")
        fail("the metainfo does not say it provides ${BINARY}")
    endif()
    # validate-tree also follows the launchable to the installed entry.
    if(APPSTREAMCLI)
        execute_process(COMMAND "${APPSTREAMCLI}" validate-tree --no-net "${stage_dir}${prefix}"
            RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
        if(NOT result EQUAL 0)
            fail("appstreamcli validate-tree rejects the installed tree:\n${output}")
        endif()
    endif()
endif()

if(failures GREATER 0)
    message(FATAL_ERROR "check-install: ${failures} problem(s) in ${stage_dir}")
endif()
message(STATUS "check-install: ${BINARY}, ${DESKTOP_ID}, ${ICON_NAME}.svg and ${METAINFO_NAME} installed in ${stage_dir}${prefix}")
