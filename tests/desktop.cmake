# Desktop integration: the menu entry and the metainfo pass their validators, and an
# install puts the program, entry, icons, metainfo, manual page and copyright file where a
# desktop and the system look for them.

set(KORVEL_DESKTOP_ID korvel.desktop)
set(KORVEL_METAINFO_NAME org.korvel.korvel.metainfo.xml)
set(KORVEL_ICON_NAME korvel)

find_program(KORVEL_DESKTOP_FILE_VALIDATE desktop-file-validate)
find_program(KORVEL_APPSTREAMCLI appstreamcli)

# Korvel has no web page, so the metainfo names none. AppStream 1.0 and later warn of that
# (url-homepage-missing), which is told as information here; earlier versions do not know the tag.
set(korvel_appstream_overrides)
if(KORVEL_APPSTREAMCLI)
    execute_process(COMMAND ${KORVEL_APPSTREAMCLI} --version
        OUTPUT_VARIABLE korvel_appstream_version ERROR_QUIET)
    if(korvel_appstream_version MATCHES "([0-9]+\\.[0-9]+(\\.[0-9]+)?)"
       AND CMAKE_MATCH_1 VERSION_GREATER_EQUAL 1.0)
        set(korvel_appstream_overrides --override=url-homepage-missing=info)
    endif()
endif()

add_test(NAME desktop.entry
    COMMAND ${KORVEL_DESKTOP_FILE_VALIDATE} ${PROJECT_SOURCE_DIR}/data/${KORVEL_DESKTOP_ID})
add_test(NAME desktop.metainfo
    COMMAND ${KORVEL_APPSTREAMCLI} validate --no-net ${korvel_appstream_overrides}
        ${PROJECT_SOURCE_DIR}/data/${KORVEL_METAINFO_NAME})
if(NOT KORVEL_DESKTOP_FILE_VALIDATE)
    message(STATUS "desktop-file-validate not found: desktop.entry will not run")
    set_tests_properties(desktop.entry PROPERTIES DISABLED TRUE)
endif()
if(NOT KORVEL_APPSTREAMCLI)
    message(STATUS "appstreamcli not found: desktop.metainfo will not run")
    set_tests_properties(desktop.metainfo PROPERTIES DISABLED TRUE)
endif()

# Installs the whole build into a staging directory of its own inside the build tree.
# The PNG icon sizes go comma-separated: a list would split into several arguments.
string(REPLACE ";" "," korvel_png_icon_sizes "${KORVEL_PNG_ICON_SIZES}")
add_test(NAME desktop.install
    COMMAND ${CMAKE_COMMAND}
        -DBUILD_DIR=${PROJECT_BINARY_DIR}
        -DSTAGE_DIR=${CMAKE_CURRENT_BINARY_DIR}/desktop-install
        -DCONFIG=$<CONFIG>
        -DBINDIR=${CMAKE_INSTALL_BINDIR}
        -DDATADIR=${CMAKE_INSTALL_DATADIR}
        -DMANDIR=${CMAKE_INSTALL_MANDIR}
        -DDOCDIR=${CMAKE_INSTALL_DOCDIR}
        -DBINARY=$<TARGET_FILE_NAME:korvel>
        -DDESKTOP_ID=${KORVEL_DESKTOP_ID}
        -DICON_NAME=${KORVEL_ICON_NAME}
        "-DPNG_ICON_SIZES=${korvel_png_icon_sizes}"
        -DMETAINFO_NAME=${KORVEL_METAINFO_NAME}
        -DDESKTOP_FILE_VALIDATE=${KORVEL_DESKTOP_FILE_VALIDATE}
        -DAPPSTREAMCLI=${KORVEL_APPSTREAMCLI}
        "-DAPPSTREAM_OVERRIDES=${korvel_appstream_overrides}"
        -P ${CMAKE_CURRENT_SOURCE_DIR}/check-install.cmake)
# The install rewrites install_manifest.txt at the top of the build tree.
set_tests_properties(desktop.install PROPERTIES RESOURCE_LOCK korvel-install TIMEOUT 120)
