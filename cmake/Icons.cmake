# PNG renderings of the SVG icon, made at build time by librsvg's rsvg-convert, the renderer
# Debian's desktops use for SVG icons themselves.
find_program(KORVEL_RSVG_CONVERT rsvg-convert)

# korvel_render_icons(OUT_VAR DIRECTORY SIZE...): a rule for DIRECTORY/<size>x<size>/korvel.png
# at each size; OUT_VAR gets the files. Nothing without rsvg-convert.
function(korvel_render_icons out directory)
    set(icons)
    if(KORVEL_RSVG_CONVERT)
        foreach(size IN LISTS ARGN)
            set(icon ${directory}/${size}x${size}/korvel.png)
            add_custom_command(OUTPUT ${icon}
                COMMAND ${CMAKE_COMMAND} -E make_directory ${directory}/${size}x${size}
                COMMAND ${KORVEL_RSVG_CONVERT} --width=${size} --height=${size} --format=png
                        --output=${icon} ${PROJECT_SOURCE_DIR}/data/korvel.svg
                DEPENDS ${PROJECT_SOURCE_DIR}/data/korvel.svg
                COMMENT "Rendering the ${size}x${size} icon"
                VERBATIM)
            list(APPEND icons ${icon})
        endforeach()
    endif()
    set(${out} ${icons} PARENT_SCOPE)
endfunction()
