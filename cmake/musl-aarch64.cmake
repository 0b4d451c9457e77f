# The static musl build for 64-bit ARM (arm64), cross-compiled with Debian's
# g++-aarch64-linux-gnu against musl-dev:arm64.
set(GREET_CROSS aarch64-linux-gnu)
set(GREET_DEBIAN_ARCH arm64)
include(${CMAKE_CURRENT_LIST_DIR}/musl.cmake)
