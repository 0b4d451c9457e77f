# Read by CPack for each format it makes: the components that format holds.
# A Debian package carries the licence in its copyright file, and lintian's
# overrides; every other package carries LICENSE.
if(CPACK_GENERATOR STREQUAL "DEB")
    set(components program debian)
else()
    set(components program license)
endif()
set(CPACK_INSTALL_CMAKE_PROJECTS "")
foreach(component IN LISTS components)
    list(APPEND CPACK_INSTALL_CMAKE_PROJECTS "${CPACK_GREET_BINARY_DIR}" greet ${component} /)
endforeach()
