# greet.exe, cross-built from these same sources with mingw-w64, and its tests:
# the behaviour tests run it under Wine, the PE tests read the file. Without
# the cross compiler or Wine the tests are still there, and report as skipped
# with the reason.

find_program(GREET_MINGW_CXX i686-w64-mingw32-g++)
find_program(GREET_PE_OBJDUMP i686-w64-mingw32-objdump)
# Debian keeps the 32-bit loader, which runs PE32 programs, in /usr/lib/wine.
find_program(GREET_WINE wine HINTS /usr/lib/wine)
find_program(GREET_WINESERVER wineserver HINTS /usr/lib/wine)

set(build_skip "")
if(NOT GREET_MINGW_CXX OR NOT GREET_PE_OBJDUMP)
    set(build_skip "no i686-w64-mingw32-g++: install g++-mingw-w64-i686 to build greet.exe")
endif()
set(run_skip "${build_skip}")
if(NOT run_skip)
    if(NOT CMAKE_HOST_SYSTEM_PROCESSOR MATCHES "^(x86_64|amd64|AMD64|i[3-6]86)$")
        string(CONCAT run_skip "Wine runs 32-bit x86 programs on x86 machines only, and this one is "
                               "${CMAKE_HOST_SYSTEM_PROCESSOR}")
    elseif(NOT GREET_WINE OR NOT GREET_WINESERVER)
        set(run_skip "no wine: install wine and wine32:i386 to run greet.exe")
    elseif(GREET_WINE STREQUAL "/usr/bin/wine" AND EXISTS /usr/lib/wine/wine64)
        set(run_skip "no 32-bit Wine: install wine32:i386 to run greet.exe")
    endif()
endif()

set(exe "")
set(twin "")
set(launch "")
if(NOT build_skip)
    # Two clean builds in different folders, to show that the exe does not
    # depend on where it was built.
    greet_external_build(windows-x86 mingw-w64-i686)
    greet_external_build(windows-x86-twin mingw-w64-i686)
    set(exe ${CMAKE_CURRENT_BINARY_DIR}/windows-x86/greet.exe)
    set(twin ${CMAKE_CURRENT_BINARY_DIR}/windows-x86-twin/greet.exe)

    # A Windows program that starts greet.exe the way only Windows can: with
    # UTF-16 that no Unix argument can carry, or with a console it may not
    # write to.
    set(launch ${CMAKE_CURRENT_BINARY_DIR}/launch.exe)
    add_custom_command(
        OUTPUT ${launch}
        COMMAND ${GREET_MINGW_CXX} -std=c++17 -O2 -Wall -Wextra -Werror -municode -static
                ${CMAKE_CURRENT_SOURCE_DIR}/launch.cpp -o ${launch}
        DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/launch.cpp
        COMMENT "Building launch.exe")
    add_custom_target(greet-launch DEPENDS ${launch})
endif()

set(prefix ${CMAKE_CURRENT_BINARY_DIR}/wineprefix)
set(wine_fixture "")
if(NOT run_skip)
    set(script ${CMAKE_CURRENT_SOURCE_DIR}/wine-prefix.sh)
    add_test(NAME wine.start COMMAND sh ${script} start ${GREET_WINE} ${GREET_WINESERVER} ${prefix})
    add_test(NAME wine.stop COMMAND sh ${script} stop ${GREET_WINE} ${GREET_WINESERVER} ${prefix})
    set_tests_properties(wine.start PROPERTIES FIXTURES_SETUP wine TIMEOUT 300)
    set_tests_properties(wine.stop PROPERTIES FIXTURES_CLEANUP wine)
    # Russian, for the tests of translated system messages: readied with the
    # prefix, before any test that runs greet.exe.
    add_test(NAME wine.locale COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/make-locale.sh
                                      ${CMAKE_CURRENT_BINARY_DIR}/locale)
    set_tests_properties(wine.locale PROPERTIES FIXTURES_SETUP wine
                                                SKIP_REGULAR_EXPRESSION "SKIPPED:")
    set(wine_fixture FIXTURES_REQUIRED wine)
endif()

greet_add_test(greet_exe_test
    SOURCES greet_test.cpp
    DEFINITIONS GREET_TEST_WINDOWS=1 GREET_PROGRAM="${exe}" GREET_WINE="${GREET_WINE}"
                GREET_EMULATOR="" GREET_STRACE="${GREET_STRACE}"
                GREET_LOCALE_DIR="${CMAKE_CURRENT_BINARY_DIR}/locale"
                GREET_WINEPREFIX="${prefix}" GREET_LAUNCH="${launch}" GREET_TEST_SKIP="${run_skip}"
    PROPERTIES ${wine_fixture})

greet_add_test(pe_test
    SOURCES pe_test.cpp
    DEFINITIONS GREET_EXE="${exe}" GREET_EXE_TWIN="${twin}" GREET_PE_OBJDUMP="${GREET_PE_OBJDUMP}"
                GREET_SOURCE_DIR="${PROJECT_SOURCE_DIR}" GREET_BINARY_DIR="${PROJECT_BINARY_DIR}"
                GREET_VERSION="${PROJECT_VERSION}" GREET_TEST_SKIP="${build_skip}")

if(NOT build_skip)
    add_dependencies(greet_exe_test greet-windows-x86 greet-launch)
    add_dependencies(pe_test greet-windows-x86 greet-windows-x86-twin)
    # The installer, and under Wine what installing, upgrading and removing it do.
    set(wine_args "")
    if(NOT run_skip)
        set(wine_args ${GREET_WINE} ${GREET_WINESERVER})
    endif()
    add_test(NAME package.windows-msi
             COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/msi-check ${CMAKE_CPACK_COMMAND}
                     ${CMAKE_CURRENT_BINARY_DIR}/windows-x86/CPackConfig.cmake
                     ${CMAKE_CURRENT_BINARY_DIR}/package-windows-msi ${wine_args})
    set_tests_properties(package.windows-msi PROPERTIES SKIP_REGULAR_EXPRESSION "SKIPPED:"
                                                        TIMEOUT 600)
    greet_add_package_test(windows-zip ${CMAKE_CURRENT_BINARY_DIR}/windows-x86/CPackConfig.cmake
        ZIP "greet.exe;README.md;LICENSE")
endif()
