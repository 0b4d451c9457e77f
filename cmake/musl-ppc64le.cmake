# The static musl build for 64-bit little-endian POWER (Debian's ppc64el),
# cross-compiled with Debian's g++-powerpc64le-linux-gnu against
# musl-dev:ppc64el.
set(GREET_CROSS powerpc64le-linux-gnu)
set(GREET_DEBIAN_ARCH ppc64el)
include(${CMAKE_CURRENT_LIST_DIR}/musl.cmake)
