# The static musl build for 32-bit x86 PCs (i386), cross-compiled with
# Debian's g++-i686-linux-gnu against musl-dev:i386. It runs on any i686 or
# later processor, and on x86-64 Linux systems that run 32-bit programs.
set(GREET_CROSS i686-linux-gnu)
set(GREET_DEBIAN_ARCH i386)
include(${CMAKE_CURRENT_LIST_DIR}/musl.cmake)
