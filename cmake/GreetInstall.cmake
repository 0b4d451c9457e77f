# What `cmake --install` puts in place, and the packages CPack makes of it. On
# Linux: bin/greet, the man page, the docs and the licence. The static musl
# build is what every Linux package holds: a tarball, a Debian package and,
# for x86-64, aarch64, ppc64le, s390x and riscv64, an RPM, all from this one description; a format is
# a generator, and an architecture is a row in the tables below. On Windows:
# a zip with greet.exe, the README and the licence side by side.
#
# The install rules come in components, which each format takes its own of:
#   program   the program, its man page and docs            every package
#   license   LICENSE                                       all but the .deb,
#             whose copyright file holds the same text
#   debian    lintian's overrides, for the .deb alone; not installed otherwise

# GNU tar and gzip pack the tarballs and compress the man page and changelog.
find_program(GREET_TAR tar REQUIRED)
find_program(GREET_GZIP gzip REQUIRED)

if(WIN32)
    install(TARGETS greet RUNTIME DESTINATION . COMPONENT program)
    install(FILES README.md DESTINATION . COMPONENT program)
    install(FILES LICENSE DESTINATION . COMPONENT license)
else()
    # The man page and changelog compressed as Debian wants them, without a
    # time stamp, so that they are the same in every build.
    configure_file(man/greet.1.in greet.1 @ONLY)
    configure_file(packaging/changelog changelog @ONLY)
    configure_file(packaging/copyright copyright @ONLY)
    foreach(file IN ITEMS greet.1 changelog)
        add_custom_command(
            OUTPUT ${PROJECT_BINARY_DIR}/${file}.gz
            COMMAND ${GREET_GZIP} -9nkf ${PROJECT_BINARY_DIR}/${file}
            DEPENDS ${PROJECT_BINARY_DIR}/${file}
            VERBATIM)
    endforeach()
    add_custom_target(greet-docs ALL
                      DEPENDS ${PROJECT_BINARY_DIR}/greet.1.gz ${PROJECT_BINARY_DIR}/changelog.gz)

    install(TARGETS greet RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT program)
    install(FILES ${PROJECT_BINARY_DIR}/greet.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
            COMPONENT program)
    install(FILES README.md ${PROJECT_BINARY_DIR}/copyright ${PROJECT_BINARY_DIR}/changelog.gz
            DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT program)
    install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT license)
    install(FILES packaging/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
            RENAME greet COMPONENT debian EXCLUDE_FROM_ALL)
endif()

set(CPACK_PACKAGE_VENDOR "The greet developers")
set(CPACK_PACKAGE_CONTACT "${GREET_CONTACT}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_DESCRIPTION
    "greet writes Hello and the name it is given, or Hello world when it is\ngiven none. It reports a failed write on standard error, with exit\nstatus 1.")
set(CPACK_PACKAGE_CHECKSUM SHA256)
# The packages hold stripped programs. The Windows exe is linked stripped, and
# stripping it again would stamp it with a time: every package holds it as built.
if(NOT WIN32)
    set(CPACK_STRIP_FILES ON)
endif()
# The packages hold folders of mode 0755 and files of 0644 or 0755, whatever
# the umask. Their time stamps are SOURCE_DATE_EPOCH's when that is set
# (tools/release sets it to the commit's time).
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/GreetPackageModes.cmake)
# A tarball or zip holds its files in name order.
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/GreetPackageOrder.cmake)
set(CPACK_GREET_TAR ${GREET_TAR})
set(CPACK_GREET_GZIP ${GREET_GZIP})
# Which components each format takes.
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/GreetPackageFormats.cmake)
set(CPACK_GREET_BINARY_DIR ${PROJECT_BINARY_DIR})
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/build/")

# Each release architecture's name in Debian's packages and in RPM's.
set(greet_deb_arch_x86_64 amd64)
set(greet_deb_arch_aarch64 arm64)
set(greet_deb_arch_arm armel) # the ARMv5TE build; it is packaged for armhf too
set(greet_deb_arch_armhf armhf)
set(greet_deb_arch_i686 i386)
set(greet_deb_arch_ppc64le ppc64el)
set(greet_deb_arch_s390x s390x)
set(greet_deb_arch_riscv64 riscv64)
set(greet_rpm_arch_x86_64 x86_64)
set(greet_rpm_arch_aarch64 aarch64)
set(greet_rpm_arch_ppc64le ppc64le)
set(greet_rpm_arch_s390x s390x)
set(greet_rpm_arch_riscv64 riscv64)

# What the program links in, read from dpkg, for the packages and the SBOMs.
include(GreetLinked)

if(WIN32)
    set(CPACK_GENERATOR ZIP)
    set(CPACK_PACKAGE_FILE_NAME "${PROJECT_NAME}-${PROJECT_VERSION}-windows-x86")

    # greet-VERSION-windows-x86.msi, the installer, made on Linux by
    # cmake/GreetMsi.cmake from the same files as the zip.
    find_program(GREET_WIXL wixl)
    find_program(GREET_MSIBUILD msibuild)
    find_program(GREET_MSIINFO msiinfo)
    find_program(GREET_FAKETIME faketime)
    if(GREET_WIXL AND GREET_MSIBUILD AND GREET_MSIINFO AND GREET_FAKETIME)
        list(APPEND CPACK_GENERATOR External)
        set(CPACK_EXTERNAL_ENABLE_STAGING ON)
        set(CPACK_EXTERNAL_PACKAGE_SCRIPT ${PROJECT_SOURCE_DIR}/cmake/GreetMsi.cmake)
        set(CPACK_GREET_SOURCE_DIR ${PROJECT_SOURCE_DIR})
        set(CPACK_GREET_WIXL ${GREET_WIXL})
        set(CPACK_GREET_MSIBUILD ${GREET_MSIBUILD})
        set(CPACK_GREET_MSIINFO ${GREET_MSIINFO})
        set(CPACK_GREET_FAKETIME ${GREET_FAKETIME})
    else()
        message(STATUS "No wixl, msibuild, msiinfo or faketime: no Windows installer "
                       "(install Debian's wixl, msitools and faketime to make it)")
    endif()
elseif(GREET_MUSL)
    set(CPACK_GENERATOR TGZ)
    set(CPACK_PACKAGE_FILE_NAME
        "${PROJECT_NAME}-${PROJECT_VERSION}-${CMAKE_SYSTEM_NAME}-${GREET_ARCH}")

    # greet_VERSION_ARCH.deb, installing to /usr. The program is static: the
    # package depends on nothing.
    set(deb_arch ${greet_deb_arch_${GREET_ARCH}})
    if(deb_arch)
        list(APPEND CPACK_GENERATOR DEB)
        set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${deb_arch})
        set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
        set(CPACK_DEBIAN_PACKAGE_SECTION utils)
        set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
        set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
        # The program is static: Static-Built-Using names the source packages
        # of what is linked into it (cmake/GreetLinked.cmake). CPack has no
        # variable for that field, so it follows the Source field's value on
        # a line of its own.
        if(GREET_STATIC_BUILT_USING)
            set(CPACK_DEBIAN_PACKAGE_SOURCE "greet\nStatic-Built-Using: ${GREET_STATIC_BUILT_USING}")
        endif()
    endif()

    # greet-VERSION-1.ARCH.rpm, installing to /usr, made with rpmbuild
    # (Debian's rpm). Reproducible: nothing is added to the payload or
    # derived from it after the install (no requires or provides read off the
    # files, no build-id links, no post-install processing), the build host
    # and packager are fixed, and the build time and every file's time are
    # SOURCE_DATE_EPOCH's.
    set(rpm_arch ${greet_rpm_arch_${GREET_ARCH}})
    find_program(GREET_RPMBUILD rpmbuild)
    if(rpm_arch AND NOT GREET_RPMBUILD)
        message(STATUS "No rpmbuild: no RPM package (install Debian's rpm to make it)")
    elseif(rpm_arch)
        list(APPEND CPACK_GENERATOR RPM)
        set(CPACK_RPM_PACKAGE_ARCHITECTURE ${rpm_arch})
        set(CPACK_RPM_FILE_NAME RPM-DEFAULT)
        set(CPACK_RPM_PACKAGE_LICENSE MIT)
        set(CPACK_RPM_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
        set(CPACK_RPM_PACKAGE_RELOCATABLE OFF)
        set(CPACK_RPM_PACKAGE_GROUP "Applications/Text")
        set(CPACK_RPM_PACKAGE_URL "${PROJECT_HOMEPAGE_URL}")
        set(CPACK_RPM_PACKAGE_AUTOREQPROV OFF)
        # What is linked into the static program, as bundled(NAME) = VERSION.
        set(CPACK_RPM_PACKAGE_PROVIDES "${GREET_BUNDLED}")
        set(CPACK_RPM_SPEC_MORE_DEFINE
            "%define _build_id_links none
%define __os_install_post %{nil}
%define _buildhost reproducible
%define packager ${CPACK_PACKAGE_CONTACT}
%define use_source_date_epoch_as_buildtime 1
%define clamp_mtime_to_source_date_epoch 1")
        # Folders the system owns, which the package must not claim.
        set(CPACK_RPM_EXCLUDE_FROM_AUTO_FILELIST_ADDITION
            /usr/share/man /usr/share/man/man1 /usr/share/licenses)
    endif()
else()
    # A build against the system's C library, linked dynamically: a tarball
    # for this system alone.
    set(CPACK_GENERATOR TGZ)
    set(CPACK_PACKAGE_FILE_NAME
        "${PROJECT_NAME}-${PROJECT_VERSION}-${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR}-dynamic")
endif()
include(CPack)
