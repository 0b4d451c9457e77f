# What `cmake --install` puts in place, and the package CPack makes of it:
# on Linux bin/greet, the man page and the docs, as a tarball from the musl
# build and as a Debian package from a glibc build; on Windows a zip with
# greet.exe and the README side by side.

if(WIN32)
    install(TARGETS greet RUNTIME DESTINATION .)
    install(FILES README.md DESTINATION .)
else()
    # The man page and changelog compressed as Debian wants them, without a
    # time stamp, so that they are the same in every build.
    find_program(GREET_GZIP gzip REQUIRED)
    configure_file(man/greet.1.in greet.1 @ONLY)
    configure_file(packaging/changelog changelog COPYONLY)
    foreach(file IN ITEMS greet.1 changelog)
        add_custom_command(
            OUTPUT ${PROJECT_BINARY_DIR}/${file}.gz
            COMMAND ${GREET_GZIP} -9nkf ${PROJECT_BINARY_DIR}/${file}
            DEPENDS ${PROJECT_BINARY_DIR}/${file}
            VERBATIM)
    endforeach()
    add_custom_target(greet-docs ALL
                      DEPENDS ${PROJECT_BINARY_DIR}/greet.1.gz ${PROJECT_BINARY_DIR}/changelog.gz)

    install(TARGETS greet RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    install(FILES ${PROJECT_BINARY_DIR}/greet.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    install(FILES README.md packaging/copyright ${PROJECT_BINARY_DIR}/changelog.gz
            DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()

set(CPACK_PACKAGE_VENDOR "The greet developers")
set(CPACK_PACKAGE_CONTACT "The greet developers <greet@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_DESCRIPTION
    "greet writes Hello and the name it is given, or Hello world when it is\ngiven none. It reports a failed write on standard error, with exit\nstatus 1.")
set(CPACK_PACKAGE_CHECKSUM SHA256)
set(CPACK_STRIP_FILES ON)
# The packages hold folders of mode 0755 and files of 0644 or 0755, whatever
# the umask. Their time stamps are SOURCE_DATE_EPOCH's when that is set
# (tools/release sets it to the commit's time).
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/GreetPackageModes.cmake)
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/build/")
if(WIN32)
    set(CPACK_GENERATOR ZIP)
    set(CPACK_PACKAGE_FILE_NAME "${PROJECT_NAME}-${PROJECT_VERSION}-windows-x86")
elseif(GREET_MUSL)
    set(CPACK_GENERATOR TGZ)
    set(CPACK_PACKAGE_FILE_NAME
        "${PROJECT_NAME}-${PROJECT_VERSION}-${CMAKE_SYSTEM_NAME}-${GREET_ARCH}")
else()
    # greet_VERSION_ARCH.deb, installing to /usr, depending on what
    # dpkg-shlibdeps finds the binary needs (package dpkg-dev).
    set(CPACK_GENERATOR DEB)
    set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
    set(CPACK_DEBIAN_PACKAGE_SECTION utils)
    set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
    set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
endif()
include(CPack)
