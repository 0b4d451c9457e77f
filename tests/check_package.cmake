# Makes a package with CPack and checks that it holds exactly the expected
# files, below the package's top folder.
#
#   cmake -DCPACK_COMMAND=cpack -DCONFIG=.../CPackConfig.cmake -DOUTPUT_DIR=dir
#         -DEXPECTED="bin/greet;..." -P check_package.cmake

file(REMOVE_RECURSE "${OUTPUT_DIR}")
execute_process(
    COMMAND "${CPACK_COMMAND}" --config "${CONFIG}" -B "${OUTPUT_DIR}"
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "cpack failed:\n${output}")
endif()

file(GLOB archives "${OUTPUT_DIR}/*.tar.gz" "${OUTPUT_DIR}/*.zip")
list(LENGTH archives count)
if(NOT count EQUAL 1)
    message(FATAL_ERROR "expected one package in ${OUTPUT_DIR}, found: ${archives}")
endif()

execute_process(
    COMMAND "${CMAKE_COMMAND}" -E tar tf "${archives}"
    RESULT_VARIABLE result OUTPUT_VARIABLE listing ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "cannot list ${archives}: ${errors}")
endif()

get_filename_component(top "${archives}" NAME)
string(REGEX REPLACE "\\.(tar\\.gz|zip)$" "" top "${top}")
string(REPLACE "\n" ";" entries "${listing}")
set(files "")
foreach(entry IN LISTS entries)
    if(entry STREQUAL "" OR entry MATCHES "/$")
        continue()
    endif()
    if(NOT entry MATCHES "^${top}/(.+)$")
        message(FATAL_ERROR "${entry} is outside the package's folder ${top}/")
    endif()
    list(APPEND files "${CMAKE_MATCH_1}")
endforeach()

list(SORT files)
list(SORT EXPECTED)
if(NOT files STREQUAL EXPECTED)
    message(FATAL_ERROR "${archives} holds\n  ${files}\nexpected\n  ${EXPECTED}")
endif()
message(STATUS "${archives}: ${files}")
