# Makes a package with CPack and checks that it holds exactly the expected
# files, below the package's top folder (a tarball or zip) or below / (a
# Debian package), with the modes and owner a package should have. A Debian
# package must also depend on the C library, and lintian, where installed,
# must find no warning in it.
#
#   cmake -DCPACK_COMMAND=cpack -DCONFIG=.../CPackConfig.cmake -DOUTPUT_DIR=dir
#         -DEXPECTED="bin/greet;..." -P check_package.cmake

include(${CONFIG})
if(CPACK_GENERATOR STREQUAL "DEB")
    find_program(DPKG_DEB dpkg-deb)
    find_program(DPKG_SHLIBDEPS dpkg-shlibdeps)
    if(NOT DPKG_DEB OR NOT DPKG_SHLIBDEPS)
        message("SKIPPED: no dpkg-deb or dpkg-shlibdeps: install dpkg-dev to make the Debian package")
        return()
    endif()
endif()

file(REMOVE_RECURSE "${OUTPUT_DIR}")
execute_process(
    COMMAND "${CPACK_COMMAND}" --config "${CONFIG}" -B "${OUTPUT_DIR}"
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "cpack failed:\n${output}")
endif()

file(GLOB archives "${OUTPUT_DIR}/*.tar.gz" "${OUTPUT_DIR}/*.zip" "${OUTPUT_DIR}/*.deb")
list(LENGTH archives count)
if(NOT count EQUAL 1)
    message(FATAL_ERROR "expected one package in ${OUTPUT_DIR}, found: ${archives}")
endif()
get_filename_component(name "${archives}" NAME)

function(run)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "${ARGN} failed:\n${out}${err}")
    endif()
    set(out "${out}" PARENT_SCOPE)
endfunction()

if(name MATCHES "\\.deb$")
    if(NOT name MATCHES "^greet_[0-9.]+_[a-z0-9]+\\.deb$")
        message(FATAL_ERROR "${name} is not named greet_VERSION_ARCH.deb")
    endif()
    run("${DPKG_DEB}" --field "${archives}" Depends)
    if(NOT out MATCHES "^libc6 \\(>= [0-9.]+\\)")
        message(FATAL_ERROR "${name} should depend on libc6 alone, depends on: ${out}")
    endif()
    run("${DPKG_DEB}" --contents "${archives}")
    set(top "\\.")
else()
    run("${CMAKE_COMMAND}" -E tar tvf "${archives}")
    string(REGEX REPLACE "\\.(tar\\.gz|zip)$" "" top "${name}")
endif()

# Each entry: its mode, owner, size and date, then the path. Folders are 0755
# and files 0644 or 0755, whatever the umask of the build, and root owns all.
string(REPLACE "\n" ";" entries "${out}")
set(files "")
foreach(line IN LISTS entries)
    if(line STREQUAL "")
        continue()
    endif()
    string(REGEX REPLACE "^.* " "" entry "${line}")
    string(REGEX MATCH "^[^ ]+" mode "${line}")
    if(entry MATCHES "/$")
        if(NOT mode STREQUAL "drwxr-xr-x")
            message(FATAL_ERROR "${name}: folder ${entry} has mode ${mode}, not drwxr-xr-x")
        endif()
        continue()
    endif()
    if(NOT mode MATCHES "^-rw[-x]r-[-x]r-[-x]$" OR mode MATCHES "^-rwxr--|^-rw-r-x")
        message(FATAL_ERROR "${name}: ${entry} has mode ${mode}, not -rw-r--r-- or -rwxr-xr-x")
    endif()
    if(NOT line MATCHES "^[^ ]+ +(root/root|0 +root +root|0 +0 +0) ")
        message(FATAL_ERROR "${name}: ${entry} is not owned by root: ${line}")
    endif()
    if(NOT entry MATCHES "^${top}/(.+)$")
        message(FATAL_ERROR "${entry} is outside the package's folder ${top}/")
    endif()
    list(APPEND files "${CMAKE_MATCH_1}")
endforeach()

list(SORT files)
list(SORT EXPECTED)
if(NOT files STREQUAL EXPECTED)
    message(FATAL_ERROR "${name} holds\n  ${files}\nexpected\n  ${EXPECTED}")
endif()
message(STATUS "${name}: ${files}")

if(name MATCHES "\\.deb$")
    find_program(LINTIAN lintian)
    if(NOT LINTIAN)
        message("SKIPPED: no lintian: install lintian to check the Debian package")
        return()
    endif()
    run("${LINTIAN}" --fail-on warning --tag-display-limit 0 "${archives}")
    message(STATUS "lintian:\n${out}")
endif()
