# Renders the man page with man -l and checks that it renders without a
# warning and has the sections a reader looks for.
#
#   cmake -DPAGE=greet.1 -DVERSION=1.2.3 -P check_man.cmake

find_program(MAN man)
if(NOT MAN)
    message("SKIPPED: no man: install man-db to render the man page")
    return()
endif()
set(ENV{MANWIDTH} 80)
set(ENV{LC_ALL} C.UTF-8)
execute_process(
    COMMAND "${MAN}" --warnings -l "${PAGE}"
    RESULT_VARIABLE result OUTPUT_VARIABLE page ERROR_VARIABLE warnings)
if(NOT result EQUAL 0 OR NOT warnings STREQUAL "")
    message(FATAL_ERROR "man -l ${PAGE} (status ${result}):\n${warnings}")
endif()
foreach(expected IN ITEMS "NAME" "SYNOPSIS" "DESCRIPTION" "EXIT STATUS" "EXAMPLES"
                          "greet [name]" "greet ${VERSION}")
    string(FIND "${page}" "${expected}" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "the rendered page lacks \"${expected}\":\n${page}")
    endif()
endforeach()
