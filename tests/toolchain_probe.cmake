# Reads a musl toolchain file the way a build would, and prints what the tests
# need to know of it, one NAME=VALUE a line: the cross compiler's prefix, the
# architecture's name, the emulator its programs run under, and the qemu that
# was looked for (GREET_QEMU-NOTFOUND when it is missing). When the file
# stops (no cross compiler, no musl for that architecture), its message is the
# reason the build's tests are skipped.
#
#   cmake -DTOOLCHAIN=cmake/musl-aarch64.cmake -DCMAKE_HOST_SYSTEM_PROCESSOR=x86_64
#         -P toolchain_probe.cmake

include(${TOOLCHAIN})
message("CROSS=${GREET_CROSS}")
message("ARCH=${GREET_ARCH}")
message("EMULATOR=${CMAKE_CROSSCOMPILING_EMULATOR}")
message("QEMU=${GREET_QEMU}")
