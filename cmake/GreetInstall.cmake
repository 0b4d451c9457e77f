# What `cmake --install` puts in place, and the packages CPack makes of it:
# on Linux a tarball with bin/greet, the man page and the README; on Windows a
# zip with greet.exe and the README side by side.

if(WIN32)
    install(TARGETS greet RUNTIME DESTINATION .)
    install(FILES README.md DESTINATION .)
else()
    install(TARGETS greet RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    configure_file(man/greet.1.in greet.1 @ONLY)
    install(FILES ${PROJECT_BINARY_DIR}/greet.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()

set(CPACK_PACKAGE_VENDOR "The greet developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_CHECKSUM SHA256)
set(CPACK_STRIP_FILES ON)
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/build/")
if(WIN32)
    set(CPACK_GENERATOR ZIP)
    set(CPACK_PACKAGE_FILE_NAME "${PROJECT_NAME}-${PROJECT_VERSION}-windows-x86")
else()
    set(CPACK_GENERATOR TGZ)
    set(CPACK_PACKAGE_FILE_NAME
        "${PROJECT_NAME}-${PROJECT_VERSION}-${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR}")
endif()
include(CPack)
