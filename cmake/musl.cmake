# Builds static position-independent x86-64 Linux programs against musl
# (Debian's musl-dev) with the system's g++.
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
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_CXX_COMPILER g++)

set(GREET_MUSL_INCLUDE /usr/include/x86_64-linux-musl)
set(GREET_MUSL_LIB /usr/lib/x86_64-linux-musl)
if(NOT EXISTS ${GREET_MUSL_INCLUDE}/stdio.h OR NOT EXISTS ${GREET_MUSL_LIB}/rcrt1.o)
    message(FATAL_ERROR "musl is missing: install Debian's musl-dev (apt-get install musl-dev)")
endif()

# Where the compiler keeps its own headers and libgcc.
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-libgcc-file-name
                OUTPUT_VARIABLE GREET_LIBGCC OUTPUT_STRIP_TRAILING_WHITESPACE
                RESULT_VARIABLE result)
if(NOT result EQUAL 0 OR NOT EXISTS "${GREET_LIBGCC}")
    message(FATAL_ERROR "cannot find libgcc.a of ${CMAKE_CXX_COMPILER}: install g++")
endif()
get_filename_component(GREET_GCC_DIR "${GREET_LIBGCC}" DIRECTORY)

# Tells the project's own rules that this is the static musl build.
set(GREET_MUSL ON)

set(CMAKE_CXX_FLAGS_INIT
    "-nostdinc -nostdinc++ -isystem ${GREET_MUSL_INCLUDE} -isystem ${GREET_GCC_DIR}/include")

set(CMAKE_CXX_LINK_EXECUTABLE
    "<CMAKE_CXX_COMPILER> <FLAGS> <CMAKE_CXX_LINK_FLAGS> <LINK_FLAGS> -static-pie -nostdlib \
${GREET_MUSL_LIB}/rcrt1.o ${GREET_MUSL_LIB}/crti.o ${GREET_GCC_DIR}/crtbeginS.o \
<OBJECTS> -o <TARGET> <LINK_LIBRARIES> \
${GREET_MUSL_LIB}/libc.a ${GREET_LIBGCC} ${GREET_GCC_DIR}/crtendS.o ${GREET_MUSL_LIB}/crtn.o")

# Nothing of the host's glibc world is to be found.
set(CMAKE_FIND_ROOT_PATH ${GREET_MUSL_LIB})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
