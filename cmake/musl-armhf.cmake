# The static musl build for 32-bit ARM (ARMv7, hard float: armhf),
# cross-compiled with Debian's g++-arm-linux-gnueabihf against musl-dev:armhf.
set(GREET_CROSS arm-linux-gnueabihf)
set(GREET_DEBIAN_ARCH armhf)
include(${CMAKE_CURRENT_LIST_DIR}/musl.cmake)
