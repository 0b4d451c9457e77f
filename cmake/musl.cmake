# Builds static position-independent Linux programs against musl (Debian's
# musl-dev) with Debian's g++: for the machine it runs on, or, included by a
# thin file that sets GREET_CROSS to a cross compiler's prefix (musl-aarch64.cmake,
# musl-arm.cmake, musl-i686.cmake, ...), for another architecture, and GREET_QEMU_CPU to the core
# its programs are to run on under qemu-user (and GREET_MUSL_SINCE to the
# Debian release that brought musl for it, when that is not every release).
#
# Debian's musl-gcc wrapper knows neither C++ nor static PIE, so this file
# brings the rules itself: the compiler sees musl's headers and the compiler's
# own (stddef.h, stdarg.h) but no C++ library headers, which are configured
# for glibc; the linker gets musl's self-relocating start file rcrt1.o, its
# libc.a and libgcc, and nothing else. Programs built this way may use the C
# library only.
#
# musl 1.2.3 cannot apply packed relative relocations (-z pack-relative-relocs):
# a static PIE linked with them crashes at start.
set(CMAKE_SYSTEM_NAME Linux)

if(GREET_CROSS)
    set(CMAKE_CXX_COMPILER ${GREET_CROSS}-g++)
else()
    set(CMAKE_CXX_COMPILER g++)
endif()
# An architecture whose musl came with a later Debian says which.
if(GREET_MUSL_SINCE)
    set(since ", which Debian has from ${GREET_MUSL_SINCE}")
endif()
find_program(GREET_MUSL_CXX ${CMAKE_CXX_COMPILER})
if(NOT GREET_MUSL_CXX)
    if(GREET_MUSL_SINCE)
        message(FATAL_ERROR "no ${CMAKE_CXX_COMPILER}: install Debian's g++-${GREET_CROSS} and "
                            "musl-dev:${GREET_DEBIAN_ARCH}${since}")
    elseif(GREET_CROSS)
        message(FATAL_ERROR "no ${CMAKE_CXX_COMPILER}: install Debian's g++-${GREET_CROSS}")
    endif()
    message(FATAL_ERROR "no g++: install Debian's g++")
endif()

# The machine the compiler builds for (aarch64-linux-gnu, arm-linux-gnueabihf,
# i686-linux-gnu, ...) and Debian's multiarch name for musl there
# (aarch64-linux-musl, arm-linux-musleabihf, i386-linux-musl, ...).
execute_process(COMMAND ${GREET_MUSL_CXX} -dumpmachine
                OUTPUT_VARIABLE GREET_TARGET OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT GREET_TARGET MATCHES "^([^-]+)-(.+-)?linux-gnu(.*)$")
    message(FATAL_ERROR "${CMAKE_CXX_COMPILER} builds for ${GREET_TARGET}, not for GNU/Linux")
endif()
set(GREET_CPU ${CMAKE_MATCH_1})
set(GREET_ABI ${CMAKE_MATCH_3})
string(REGEX REPLACE "^i[3-6]86$" "i386" GREET_MUSL_CPU ${GREET_CPU})
set(GREET_MUSL_TARGET ${GREET_MUSL_CPU}-linux-musl${GREET_ABI})

# The machine as `uname -m` names it (ppc64le for powerpc64le), and the
# architecture as the release names it: that machine; for 32-bit ARM, armhf
# for an ARMv7 hard-float build, and arm for the soft-float ARMv5TE one
# (Debian's armel), which runs on every 32-bit ARM board.
string(REGEX REPLACE "^powerpc" "ppc" GREET_MACHINE ${GREET_CPU})
if(GREET_CPU STREQUAL "arm")
    if(GREET_ABI STREQUAL "eabihf")
        set(GREET_ARCH armhf)
    else()
        set(GREET_ARCH arm)
    endif()
else()
    set(GREET_ARCH ${GREET_MACHINE})
endif()
set(CMAKE_SYSTEM_PROCESSOR ${GREET_MACHINE})

set(GREET_MUSL_INCLUDE /usr/include/${GREET_MUSL_TARGET})
set(GREET_MUSL_LIB /usr/lib/${GREET_MUSL_TARGET})
if(NOT EXISTS ${GREET_MUSL_INCLUDE}/stdio.h OR NOT EXISTS ${GREET_MUSL_LIB}/rcrt1.o)
    if(GREET_DEBIAN_ARCH)
        message(FATAL_ERROR
                "musl for ${GREET_DEBIAN_ARCH} is missing (no ${GREET_MUSL_LIB}/rcrt1.o): install "
                "Debian's musl-dev:${GREET_DEBIAN_ARCH}${since} (dpkg --add-architecture "
                "${GREET_DEBIAN_ARCH} && apt-get update && apt-get install musl-dev:${GREET_DEBIAN_ARCH})")
    endif()
    # On Debian, whether apt has musl for this machine at all.
    execute_process(COMMAND dpkg --print-architecture
                    OUTPUT_VARIABLE debian_arch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(debian_arch)
        execute_process(COMMAND apt-cache policy musl-dev OUTPUT_VARIABLE policy ERROR_QUIET)
        if(NOT policy MATCHES "Candidate: [0-9]")
            message(FATAL_ERROR
                    "Debian has no musl for ${debian_arch} (apt finds no package musl-dev), so the "
                    "static release build cannot be made on this machine. The build against glibc "
                    "can: cmake --preset deb && cmake --build --preset deb, giving build/deb/greet")
        endif()
    endif()
    message(FATAL_ERROR "musl is missing (no ${GREET_MUSL_LIB}/rcrt1.o): install Debian's musl-dev "
                        "(apt-get install musl-dev)")
endif()

# Where the compiler keeps its own headers and libgcc.
execute_process(COMMAND ${GREET_MUSL_CXX} -print-libgcc-file-name
                OUTPUT_VARIABLE GREET_LIBGCC OUTPUT_STRIP_TRAILING_WHITESPACE
                RESULT_VARIABLE result)
if(NOT result EQUAL 0 OR NOT EXISTS "${GREET_LIBGCC}")
    message(FATAL_ERROR "cannot find libgcc.a of ${CMAKE_CXX_COMPILER}: install its g++")
endif()
get_filename_component(GREET_GCC_DIR "${GREET_LIBGCC}" DIRECTORY)

# Another architecture's programs run under Debian's qemu-user, for the tests
# (qemu-i386 for every 32-bit x86).
if(NOT GREET_MACHINE STREQUAL CMAKE_HOST_SYSTEM_PROCESSOR)
    string(REGEX REPLACE "^i[3-6]86$" "i386" qemu ${GREET_MACHINE})
    find_program(GREET_QEMU qemu-${qemu})
    if(GREET_QEMU AND GREET_QEMU_CPU)
        set(CMAKE_CROSSCOMPILING_EMULATOR ${GREET_QEMU} -cpu ${GREET_QEMU_CPU})
    elseif(GREET_QEMU)
        set(CMAKE_CROSSCOMPILING_EMULATOR ${GREET_QEMU})
    endif()
endif()

# Tells the project's own rules that this is the static musl build.
set(GREET_MUSL ON)

# No exceptions and no unwind tables: the program is C-library code, and on
# 32-bit ARM every C++ function would otherwise reach for libgcc's unwinder.
set(CMAKE_CXX_FLAGS_INIT
    "-nostdinc -nostdinc++ -isystem ${GREET_MUSL_INCLUDE} -isystem ${GREET_GCC_DIR}/include \
-fno-exceptions -fno-unwind-tables -fno-asynchronous-unwind-tables")

# A static PIE, said to the linker in full: not every cross gcc's -static-pie
# leaves out the request for a dynamic loader. libc and libgcc are a group,
# since each needs the other (libgcc's division by zero raises a signal).
set(CMAKE_CXX_LINK_EXECUTABLE
    "<CMAKE_CXX_COMPILER> <FLAGS> <CMAKE_CXX_LINK_FLAGS> <LINK_FLAGS> -static-pie -nostdlib \
-Wl,-static,-pie,--no-dynamic-linker,-z,text \
${GREET_MUSL_LIB}/rcrt1.o ${GREET_MUSL_LIB}/crti.o ${GREET_GCC_DIR}/crtbeginS.o \
<OBJECTS> -o <TARGET> <LINK_LIBRARIES> \
-Wl,--start-group ${GREET_MUSL_LIB}/libc.a ${GREET_LIBGCC} -Wl,--end-group \
${GREET_GCC_DIR}/crtendS.o ${GREET_MUSL_LIB}/crtn.o")

# Nothing of the host's glibc world is to be found.
set(CMAKE_FIND_ROOT_PATH ${GREET_MUSL_LIB})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
