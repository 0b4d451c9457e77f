# What is linked into greet besides its own code: the C library (musl, or
# mingw-w64's runtime on Windows) and the compiler's runtime (libgcc and its
# start files), each as the Debian package that provided the files the link
# takes, read from dpkg. From them:
#
#   GREET_STATIC_BUILT_USING  the source packages at their versions, for the
#                             .deb's Static-Built-Using field
#   GREET_BUNDLED             bundled(NAME) = UPSTREAM_VERSION, for the RPM's Provides
#   linked.tsv                in the build folder, a line for each, which
#                             tools/release makes the SBOMs of:
#                             name, package, version, architecture, source
#                             package, its version, purl, licence
#
# Where dpkg does not know the files (not a Debian system, or a toolchain of
# one's own), all three are left empty.

# greet_linked_package(NAME FILE LICENSE): the package that holds FILE, as a
# line of linked.tsv and in the two lists. LICENSE is an SPDX expression, or
# COPYRIGHT: the licence of the Files: * paragraph of the package's Debian
# copyright file. The C library is named in its purl by its source package,
# which is the name scanners know (musl); the compiler's runtime by the
# binary package, since Debian's cross compilers' source packages have
# versions of their own.
function(greet_linked_package name file license)
    file(REAL_PATH "${file}" path)
    execute_process(COMMAND dpkg-query -S "${path}" OUTPUT_VARIABLE owner
                    RESULT_VARIABLE result ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT result EQUAL 0 OR NOT owner MATCHES "^([^:, ]+(:[^:, ]+)?): ")
        message(STATUS "dpkg knows no package of ${path}: the packages do not say what is linked in")
        set(GREET_LINKED_UNKNOWN ON PARENT_SCOPE)
        return()
    endif()
    execute_process(
        COMMAND dpkg-query -W
                "-f=\${Package}\t\${Version}\t\${Architecture}\t\${source:Package}\t\${source:Version}"
                "${CMAKE_MATCH_1}"
        OUTPUT_VARIABLE fields RESULT_VARIABLE result)
    if(NOT result EQUAL 0 OR NOT fields MATCHES "^([^\t]+)\t([^\t]+)\t([^\t]+)\t([^\t]+)\t([^\t]+)$")
        message(FATAL_ERROR "dpkg-query cannot say what ${CMAKE_MATCH_1} is: ${fields}")
    endif()
    set(package ${CMAKE_MATCH_1})
    set(version ${CMAKE_MATCH_2})
    set(arch ${CMAKE_MATCH_3})
    set(source ${CMAKE_MATCH_4})
    set(source_version ${CMAKE_MATCH_5})
    # The upstream version: without the epoch and the Debian revision.
    string(REGEX REPLACE "^[0-9]+:" "" upstream "${version}")
    string(REGEX REPLACE "-[^-]*$" "" upstream "${upstream}")
    if(license STREQUAL "COPYRIGHT")
        file(READ "/usr/share/doc/${package}/copyright" copyright)
        if(NOT copyright MATCHES "\nFiles: \\*\n([^\n]+\n)*License: ([^\n]+)")
            message(FATAL_ERROR "/usr/share/doc/${package}/copyright states no licence for Files: *")
        endif()
        set(license "${CMAKE_MATCH_2}")
    endif()
    if(name STREQUAL "libgcc")
        set(purl "pkg:deb/debian/${package}@${version}?arch=${arch}")
    else()
        set(purl "pkg:deb/debian/${source}@${version}?arch=${arch}")
    endif()
    string(APPEND GREET_LINKED_TSV
           "${name}\t${package}\t${version}\t${arch}\t${source}\t${source_version}\t${purl}\t${license}\n")
    list(APPEND GREET_STATIC_BUILT_USING "${source} (= ${source_version})")
    list(APPEND GREET_BUNDLED "bundled(${name}) = ${upstream}")
    set(GREET_LINKED_TSV "${GREET_LINKED_TSV}" PARENT_SCOPE)
    set(GREET_STATIC_BUILT_USING "${GREET_STATIC_BUILT_USING}" PARENT_SCOPE)
    set(GREET_BUNDLED "${GREET_BUNDLED}" PARENT_SCOPE)
endfunction()

set(GREET_LINKED_TSV "")
set(GREET_STATIC_BUILT_USING "")
set(GREET_BUNDLED "")
set(GREET_LINKED_UNKNOWN OFF)
set(gcc_license "GPL-3.0-or-later WITH GCC-exception-3.1")
if(GREET_MUSL)
    greet_linked_package(musl "${GREET_MUSL_LIB}/libc.a" COPYRIGHT)
    greet_linked_package(libgcc "${GREET_LIBGCC}" "${gcc_license}")
elseif(MINGW)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libmingw32.a
                    OUTPUT_VARIABLE mingw_runtime OUTPUT_STRIP_TRAILING_WHITESPACE)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-libgcc-file-name
                    OUTPUT_VARIABLE mingw_libgcc OUTPUT_STRIP_TRAILING_WHITESPACE)
    greet_linked_package(mingw-w64 "${mingw_runtime}" COPYRIGHT)
    greet_linked_package(libgcc "${mingw_libgcc}" "${gcc_license}")
endif()
if(GREET_LINKED_UNKNOWN)
    set(GREET_LINKED_TSV "")
    set(GREET_STATIC_BUILT_USING "")
    set(GREET_BUNDLED "")
endif()
list(JOIN GREET_STATIC_BUILT_USING ", " GREET_STATIC_BUILT_USING)
list(JOIN GREET_BUNDLED ", " GREET_BUNDLED)
file(WRITE "${PROJECT_BINARY_DIR}/linked.tsv" "${GREET_LINKED_TSV}")
