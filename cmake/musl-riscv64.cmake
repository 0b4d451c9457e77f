# The static musl build for 64-bit RISC-V (riscv64, RV64GC, the base of every
# Linux-capable RISC-V board and server), cross-compiled with Debian's
# g++-riscv64-linux-gnu against musl-dev:riscv64, which Debian has from
# Debian 13 on.
set(GREET_CROSS riscv64-linux-gnu)
set(GREET_DEBIAN_ARCH riscv64)
set(GREET_MUSL_SINCE "Debian 13 (Debian 12 has no musl for riscv64)")
include(${CMAKE_CURRENT_LIST_DIR}/musl.cmake)
