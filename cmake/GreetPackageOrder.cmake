# Run by CPack once it has made a package, before it copies it out: packs a
# tarball or zip again from the same staged files, in name order. CPack packs
# them in the order the file system lists the staging folder, which is the
# same from build to build on one file system but not across file systems.
# The entries keep the staged files' modes and times (cmake/GreetPackageModes.cmake);
# root owns the tarball's, and the zip's the owner of the staged files (root,
# under the fakeroot that tools/release packs in).
if(NOT CPACK_GENERATOR MATCHES "^(TGZ|ZIP)$")
    return()
endif()
set(top "${CPACK_PACKAGE_FILE_NAME}")
foreach(package IN LISTS CPACK_PACKAGE_FILES)
    get_filename_component(dir "${package}" DIRECTORY)
    if(NOT IS_DIRECTORY "${dir}/${top}")
        message(FATAL_ERROR "no staged files in ${dir}/${top} to pack ${package} from")
    endif()
    # Every entry below the top folder, as CPack lists them, in name order
    # (file(GLOB) sorts).
    file(GLOB_RECURSE entries LIST_DIRECTORIES true RELATIVE "${dir}" "${dir}/${top}/*")
    list(JOIN entries "\n" list)
    file(WRITE "${package}.entries" "${list}\n")
    if(CPACK_GENERATOR STREQUAL "TGZ")
        execute_process(
            COMMAND "${CPACK_GREET_TAR}" --no-recursion --format=gnu --owner=0 --group=0 --numeric-owner
                    -T "${package}.entries" -cf -
            COMMAND "${CPACK_GREET_GZIP}" -9n
            WORKING_DIRECTORY "${dir}" OUTPUT_FILE "${package}.sorted" RESULTS_VARIABLE results)
    else()
        execute_process(
            COMMAND "${CMAKE_COMMAND}" -E tar cf "${package}.sorted" --format=zip
                    "--files-from=${package}.entries"
            WORKING_DIRECTORY "${dir}" RESULTS_VARIABLE results)
    endif()
    if(NOT results MATCHES "^0(;0)*$")
        message(FATAL_ERROR "packing ${package} again in name order failed: ${results}")
    endif()
    file(RENAME "${package}.sorted" "${package}")
    file(REMOVE "${package}.entries")
endforeach()
