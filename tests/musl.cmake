# greet built against musl as a static PIE (the release builds), and their
# tests: the same behaviour tests and ELF checks as this build's own greet,
# and the tarball that ships each. For this machine (cmake/musl.cmake), which
# must build: without musl, its toolchain file stops the build and names the
# package. And cross-built for aarch64 and armhf, run under qemu-user: without
# the cross compiler, musl for that architecture or qemu-user, their tests
# report as skipped, with the toolchain file's reason.

set(tarball_files
    "bin/greet;share/man/man1/greet.1.gz;share/doc/greet/README.md;share/doc/greet/copyright;share/doc/greet/changelog.gz")

# The musl build from cmake/TOOLCHAIN.cmake (musl, musl-aarch64, ...), made in
# tests/linux-TOOLCHAIN; its tests are greet_TOOLCHAIN_test and
# elf_TOOLCHAIN_test (with _ for -), its tarball's package.tarball-ARCH. The
# toolchain file is read first, as the build will read it: it names the
# architecture, the cross compiler and the emulator, and when it stops, its
# message is the reason the tests skip. A REQUIRED build is made all the same,
# so that its own toolchain file stops the build and says why.
function(greet_add_musl_build toolchain)
    cmake_parse_arguments(PARSE_ARGV 1 arg "REQUIRED" "" "")
    set(dir linux-${toolchain})
    string(REPLACE "-" "_" suffix "_${toolchain}")
    execute_process(
        COMMAND ${CMAKE_COMMAND} -DTOOLCHAIN=${PROJECT_SOURCE_DIR}/cmake/${toolchain}.cmake
                -DCMAKE_HOST_SYSTEM_PROCESSOR=${CMAKE_HOST_SYSTEM_PROCESSOR}
                -P ${CMAKE_CURRENT_SOURCE_DIR}/toolchain_probe.cmake
        RESULT_VARIABLE failed OUTPUT_VARIABLE probe ERROR_VARIABLE probe)
    set(skip "")
    set(run_skip "")
    set(objdump "")
    if(failed AND NOT arg_REQUIRED)
        # The toolchain file's own message, on one line.
        string(REGEX REPLACE ".*\\(message\\):[ \n]*(.*)\nCall Stack.*" "\\1" skip "${probe}")
        string(REGEX REPLACE "[ \n]+" " " skip "${skip}")
        string(REPLACE ";" "," skip "${skip}") # a list separator in CMake
        string(STRIP "${skip}" skip)
        message(STATUS "greet from ${toolchain}.cmake: its tests will be skipped: ${skip}")
    else()
        greet_external_build(${dir} ${toolchain})
        string(REGEX MATCH "CROSS=([^\n]*)" ignored "${probe}")
        if(CMAKE_MATCH_1)
            find_program(GREET_OBJDUMP_${CMAKE_MATCH_1} ${CMAKE_MATCH_1}-objdump REQUIRED)
            set(objdump ${GREET_OBJDUMP_${CMAKE_MATCH_1}})
        endif()
        string(REGEX MATCH "QEMU=([^\n]*)" ignored "${probe}")
        if(CMAKE_MATCH_1 MATCHES "NOTFOUND$")
            set(run_skip "no qemu-user: install Debian's qemu-user to run the ${dir} build")
        endif()
    endif()
    string(REGEX MATCH "ARCH=([^\n]*)" ignored "${probe}")
    set(arch ${CMAKE_MATCH_1})
    string(REGEX MATCH "EMULATOR=([^\n]*)" ignored "${probe}")
    set(emulator ${CMAKE_MATCH_1})
    greet_add_linux_tests(${suffix} ${CMAKE_CURRENT_BINARY_DIR}/${dir}/greet greet-${dir}
        MUSL 1 OPTIMISED 1 SANITIZED 0 ARCH "${arch}" EMULATOR "${emulator}"
        OBJDUMP "${objdump}" SKIP "${skip}" RUN_SKIP "${run_skip}")
    if(NOT skip)
        string(REPLACE "musl" "tarball" name "${toolchain}")
        greet_add_package_test(${name} ${CMAKE_CURRENT_BINARY_DIR}/${dir}/CPackConfig.cmake
            "${tarball_files}")
    endif()
endfunction()

greet_add_musl_build(musl REQUIRED)
if(NOT CMAKE_HOST_SYSTEM_PROCESSOR STREQUAL "aarch64")
    greet_add_musl_build(musl-aarch64)
endif()
if(NOT CMAKE_HOST_SYSTEM_PROCESSOR MATCHES "^arm")
    greet_add_musl_build(musl-armhf)
endif()
