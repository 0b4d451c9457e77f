# greet built against musl as a static PIE (the release build), and its tests:
# the same behaviour tests and ELF checks as this build's own greet, and the
# tarball that ships it. Without musl, the toolchain file stops its build and
# names the package.

greet_external_build(linux-musl musl-x86_64)
set(program ${CMAKE_CURRENT_BINARY_DIR}/linux-musl/greet)
greet_add_linux_tests(_musl "${program}" greet-linux-musl MUSL 1 OPTIMISED 1 SANITIZED 0)

greet_add_package_test(tarball ${CMAKE_CURRENT_BINARY_DIR}/linux-musl/CPackConfig.cmake
    "bin/greet;share/man/man1/greet.1.gz;share/doc/greet/README.md;share/doc/greet/copyright;share/doc/greet/changelog.gz")
