# The static musl build for every 32-bit ARM board: ARMv5TE with soft float,
# Debian's armel, cross-compiled with g++-arm-linux-gnueabi against
# musl-dev:armel. Being static, it runs on armel and armhf systems alike, from
# a Raspberry Pi Zero or 1 (ARMv6) to ARMv7 and ARMv8 boards with a 32-bit
# system. Its programs run under qemu-user on the Pi Zero's core.
set(GREET_CROSS arm-linux-gnueabi)
set(GREET_DEBIAN_ARCH armel)
set(GREET_QEMU_CPU arm1176)
include(${CMAKE_CURRENT_LIST_DIR}/musl.cmake)
