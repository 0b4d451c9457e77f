# The static musl build for IBM Z and LinuxONE (s390x, big-endian),
# cross-compiled with Debian's g++-s390x-linux-gnu against musl-dev:s390x.
set(GREET_CROSS s390x-linux-gnu)
set(GREET_DEBIAN_ARCH s390x)
include(${CMAKE_CURRENT_LIST_DIR}/musl.cmake)
