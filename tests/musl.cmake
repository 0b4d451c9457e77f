# greet built against musl as a static PIE (the release builds), and their
# tests: the same behaviour tests and ELF checks as this build's own greet,
# and the tarball that ships each. For this machine (cmake/musl.cmake), which
# must build: without musl, its toolchain file stops the build and names the
# package. And cross-built for aarch64 and armhf, run under qemu-user: without
# the cross compiler, musl for that architecture or qemu-user, their tests
# report as skipped, with the toolchain file's reason.

set(tarball_files
    "bin/greet;share/man/man1/greet.1.gz;share/doc/greet/README.md;share/doc/greet/copyright;share/doc/greet/changelog.gz")

# The musl build for this machine, tests/linux-musl.
greet_external_build(linux-musl musl)
execute_process(
    COMMAND ${CMAKE_COMMAND} -DTOOLCHAIN=${PROJECT_SOURCE_DIR}/cmake/musl.cmake
            -DCMAKE_HOST_SYSTEM_PROCESSOR=${CMAKE_HOST_SYSTEM_PROCESSOR}
            -P ${CMAKE_CURRENT_SOURCE_DIR}/toolchain_probe.cmake
    OUTPUT_VARIABLE probe ERROR_VARIABLE probe)
string(REGEX MATCH "ARCH=([^\n]*)" ignored "${probe}")
greet_add_linux_tests(_musl ${CMAKE_CURRENT_BINARY_DIR}/linux-musl/greet greet-linux-musl
    MUSL 1 OPTIMISED 1 SANITIZED 0 ARCH "${CMAKE_MATCH_1}")
greet_add_package_test(tarball ${CMAKE_CURRENT_BINARY_DIR}/linux-musl/CPackConfig.cmake
    "${tarball_files}")

# A cross build, tests/linux-musl-ARCH, from cmake/musl-ARCH.cmake.
function(greet_add_cross_build arch)
    set(toolchain ${PROJECT_SOURCE_DIR}/cmake/musl-${arch}.cmake)
    execute_process(
        COMMAND ${CMAKE_COMMAND} -DTOOLCHAIN=${toolchain}
                -DCMAKE_HOST_SYSTEM_PROCESSOR=${CMAKE_HOST_SYSTEM_PROCESSOR}
                -P ${CMAKE_CURRENT_SOURCE_DIR}/toolchain_probe.cmake
        RESULT_VARIABLE failed OUTPUT_VARIABLE probe ERROR_VARIABLE probe)
    set(dir linux-musl-${arch})
    set(skip "")
    set(objdump "")
    set(emulator "")
    set(run_skip "")
    if(failed)
        # The toolchain file's own message, on one line.
        string(REGEX REPLACE ".*\\(message\\):[ \n]*(.*)\nCall Stack.*" "\\1" skip "${probe}")
        string(REGEX REPLACE "[ \n]+" " " skip "${skip}")
        string(REPLACE ";" "," skip "${skip}") # a list separator in CMake
        string(STRIP "${skip}" skip)
        message(STATUS "greet for ${arch}: its tests will be skipped: ${skip}")
    else()
        greet_external_build(${dir} musl-${arch})
        string(REGEX MATCH "CROSS=([^\n]*)" ignored "${probe}")
        find_program(GREET_OBJDUMP_${arch} ${CMAKE_MATCH_1}-objdump REQUIRED)
        set(objdump ${GREET_OBJDUMP_${arch}})
        string(REGEX MATCH "EMULATOR=([^\n]*)" ignored "${probe}")
        set(emulator ${CMAKE_MATCH_1})
        string(REGEX MATCH "QEMU=([^\n]*)" ignored "${probe}")
        if(CMAKE_MATCH_1 MATCHES "NOTFOUND$")
            set(run_skip "no qemu-user: install Debian's qemu-user to run the ${arch} build")
        endif()
    endif()
    greet_add_linux_tests(_musl_${arch} ${CMAKE_CURRENT_BINARY_DIR}/${dir}/greet greet-${dir}
        MUSL 1 OPTIMISED 1 SANITIZED 0 ARCH ${arch} EMULATOR "${emulator}"
        OBJDUMP "${objdump}" SKIP "${skip}" RUN_SKIP "${run_skip}")
    if(NOT skip)
        greet_add_package_test(tarball-${arch} ${CMAKE_CURRENT_BINARY_DIR}/${dir}/CPackConfig.cmake
            "${tarball_files}")
    endif()
endfunction()

if(NOT CMAKE_HOST_SYSTEM_PROCESSOR STREQUAL "aarch64")
    greet_add_cross_build(aarch64)
endif()
if(NOT CMAKE_HOST_SYSTEM_PROCESSOR MATCHES "^arm")
    greet_add_cross_build(armhf)
endif()
