# greet built against musl as a static PIE (the release builds), and their
# tests: the same behaviour tests and ELF checks as this build's own greet,
# and the packages that ship each (tarball, .deb, RPM). For this machine
# (cmake/musl.cmake), which must build: without musl, its toolchain file stops
# the build and names the package. And cross-built for aarch64, 32-bit ARM,
# i686, ppc64le, s390x and riscv64,
# run under qemu-user: without the cross compiler, musl for that architecture
# or qemu-user, their tests report as skipped, with the toolchain file's reason.

# What each package holds: the tarball below its top folder, the others below /.
set(doc_files share/doc/greet/README.md share/doc/greet/copyright share/doc/greet/changelog.gz)
set(package_files_TGZ bin/greet share/man/man1/greet.1.gz ${doc_files} share/doc/greet/LICENSE)
list(TRANSFORM package_files_TGZ PREPEND usr/ OUTPUT_VARIABLE package_files_RPM)
set(package_files_DEB bin/greet share/man/man1/greet.1.gz ${doc_files}
                      share/lintian/overrides/greet)
list(TRANSFORM package_files_DEB PREPEND usr/)

# The musl build from cmake/TOOLCHAIN.cmake (musl, musl-aarch64, ...), made in
# tests/linux-TOOLCHAIN; its tests are greet_TOOLCHAIN_test and
# elf_TOOLCHAIN_test (with _ for -), and package.TOOLCHAIN-FORMAT for each of
# PACKAGES (TGZ, DEB, RPM, or DEB:ARCH for a .deb of another Debian
# architecture), which skips when the build makes no such package. Under the
# emulator, it must greet on each core of CPUS as well. The toolchain file is
# read first, as the build will read it: it names the architecture, the cross
# compiler and the emulator, and when it stops, its message is the reason the
# tests skip. A REQUIRED build is made all the same, so that its own toolchain
# file stops the build and says why.
function(greet_add_musl_build toolchain)
    cmake_parse_arguments(PARSE_ARGV 1 arg "REQUIRED" "" "PACKAGES;CPUS")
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
    set(qemu "")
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
        set(qemu ${CMAKE_MATCH_1})
        if(qemu MATCHES "NOTFOUND$")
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
    if(skip)
        return()
    endif()
    foreach(package IN LISTS arg_PACKAGES)
        string(REGEX MATCH "^([^:]+):?(.*)$" ignored "${package}")
        set(generator ${CMAKE_MATCH_1})
        set(deb_arch "${CMAKE_MATCH_2}")
        string(TOLOWER "${toolchain}-${generator}" name)
        if(deb_arch)
            string(APPEND name "-${deb_arch}")
        endif()
        greet_add_package_test(${name} ${CMAKE_CURRENT_BINARY_DIR}/${dir}/CPackConfig.cmake
            ${generator} "${package_files_${generator}}" DEB_ARCH "${deb_arch}"
            EMULATOR "${emulator}")
    endforeach()
    if(run_skip OR NOT emulator)
        return()
    endif()
    foreach(cpu IN LISTS arg_CPUS)
        add_test(NAME cpu.${toolchain}.${cpu}
                 COMMAND ${qemu} -cpu ${cpu} ${CMAKE_CURRENT_BINARY_DIR}/${dir}/greet friend)
        set_tests_properties(cpu.${toolchain}.${cpu} PROPERTIES
                             PASS_REGULAR_EXPRESSION "^Hello friend\n$")
    endforeach()
endfunction()

greet_add_musl_build(musl REQUIRED PACKAGES TGZ DEB RPM)
if(NOT CMAKE_HOST_SYSTEM_PROCESSOR STREQUAL "aarch64")
    greet_add_musl_build(musl-aarch64 PACKAGES TGZ DEB RPM)
endif()
# 32-bit x86, 64-bit little-endian POWER, IBM Z (big-endian) and 64-bit RISC-V.
if(NOT CMAKE_HOST_SYSTEM_PROCESSOR MATCHES "^i[3-6]86$")
    greet_add_musl_build(musl-i686 PACKAGES TGZ DEB)
endif()
foreach(machine IN ITEMS ppc64le s390x riscv64)
    if(NOT CMAKE_HOST_SYSTEM_PROCESSOR STREQUAL machine)
        greet_add_musl_build(musl-${machine} PACKAGES TGZ DEB RPM)
    endif()
endforeach()
if(NOT CMAKE_HOST_SYSTEM_PROCESSOR MATCHES "^arm")
    # One program for every 32-bit ARM board, packaged for armel and armhf,
    # tested on the Raspberry Pi Zero's core (arm1176) and greeting on older
    # and newer ones too.
    greet_add_musl_build(musl-arm PACKAGES TGZ DEB DEB:armhf
                         CPUS arm926 arm1176 cortex-a7 cortex-a15)
endif()
