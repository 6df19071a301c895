# Installs a build into a staging directory and checks the desktop integration in it.
#
#   cmake -DBUILD_DIR=<build tree> -DSTAGE_DIR=<scratch directory inside it>
#         [-DCONFIG=<configuration>] -DBINDIR=<bin dir> -DDATADIR=<data dir>
#         -DMANDIR=<manual dir> -DDOCDIR=<documentation dir>
#         -DBINARY=<program file name> -DDESKTOP_ID=<entry file name>
#         -DICON_NAME=<icon name> [-DPNG_ICON_SIZES=<size>,<size>...]
#         -DMETAINFO_NAME=<metainfo file name>
#         [-DDESKTOP_FILE_VALIDATE=<program>] [-DAPPSTREAMCLI=<program>]
#         [-DAPPSTREAM_OVERRIDES=<options>]
#         -P check-install.cmake
#
# Everything is installed with DESTDIR set to STAGE_DIR, so even a destination given as an
# absolute path stays inside it. STAGE_DIR is emptied first and must lie inside BUILD_DIR.

cmake_minimum_required(VERSION 3.25)

foreach(variable BUILD_DIR STAGE_DIR BINDIR DATADIR MANDIR DOCDIR BINARY DESKTOP_ID ICON_NAME
                 METAINFO_NAME)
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
staged_path("${MANDIR}" mandir)
staged_path("${DOCDIR}" docdir)
string(REPLACE "," ";" png_icon_sizes "${PNG_ICON_SIZES}")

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

# The PNG icons rendered from the SVG, each of the size its directory names.
foreach(size IN LISTS png_icon_sizes)
    set(png "${datadir}/icons/hicolor/${size}x${size}/apps/${ICON_NAME}.png")
    if(NOT EXISTS "${png}")
        fail("the ${size}x${size} icon is missing: ${png}")
        continue()
    endif()
    # The PNG signature, then the IHDR chunk: width and height as 32-bit big-endian numbers.
    file(READ "${png}" header LIMIT 24 HEX)
    string(SUBSTRING "${header}" 0 16 signature)
    string(SUBSTRING "${header}" 32 8 width_hex)
    string(SUBSTRING "${header}" 40 8 height_hex)
    math(EXPR width "0x${width_hex}")
    math(EXPR height "0x${height_hex}")
    if(NOT signature STREQUAL "89504e470d0a1a0a")
        fail("the ${size}x${size} icon is not a PNG: ${png}")
    elseif(NOT width EQUAL size OR NOT height EQUAL size)
        fail("the ${size}x${size} icon is ${width}x${height}: ${png}")
    endif()
endforeach()

# The manual page, compressed or not.
set(manual "${mandir}/man1/${BINARY}.1")
if(EXISTS "${manual}.gz")
    file(READ "${manual}.gz" magic LIMIT 2 HEX)
    if(NOT magic STREQUAL "1f8b")
        fail("the manual page is not compressed with gzip: ${manual}.gz")
    endif()
elseif(NOT EXISTS "${manual}")
    fail("the manual page is missing: ${manual}.gz")
endif()

# The copyright file, in the machine-readable format.
set(copyright "${docdir}/copyright")
if(NOT EXISTS "${copyright}")
    fail("the copyright file is missing: ${copyright}")
else()
    file(STRINGS "${copyright}" format_line LIMIT_COUNT 1)
    if(NOT format_line MATCHES "^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/")
        fail("the copyright file is not in the machine-readable format: ${copyright}")
    endif()
endif()
# The Debian changelog belongs to the package alone.
if(EXISTS "${docdir}/changelog.gz")
    fail("a plain install should not carry the package's changelog: ${docdir}/changelog.gz")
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
        execute_process(COMMAND "${APPSTREAMCLI}" validate-tree --no-net ${APPSTREAM_OVERRIDES}
            "${stage_dir}${prefix}"
            RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
        if(NOT result EQUAL 0)
            fail("appstreamcli validate-tree rejects the installed tree:\n${output}")
        endif()
    endif()
endif()

if(failures GREATER 0)
    message(FATAL_ERROR "check-install: ${failures} problem(s) in ${stage_dir}")
endif()
list(JOIN png_icon_sizes ", " png_list)
if(png_list STREQUAL "")
    set(png_list "none")
endif()
message(STATUS "check-install: ${BINARY}, ${DESKTOP_ID}, ${ICON_NAME}.svg (PNG sizes: ${png_list}), "
    "${METAINFO_NAME}, the manual page and the copyright file installed in ${stage_dir}${prefix}")
