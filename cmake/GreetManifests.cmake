# Writes the manifests of Windows' package managers for a release whose files
# will be downloaded from URL: a winget manifest (version, installer and
# en-US defaultLocale files) in DIST/winget/, and a Scoop manifest,
# DIST/greet.json. Everything in them is read from the files themselves and
# from the project: the hashes from the zip and the installer in DIST, the
# ProductCode and UpgradeCode from the installer's Property table, the path
# of greet.exe inside the zip from the zip, and the publisher, homepage and
# descriptions from the Windows build's CPack configuration (BUILD), which
# takes them from CMakeLists.txt.
#
#   cmake -D DIST=build/dist -D BUILD=build/windows-x86 -D URL=https://... \
#         -D MSIINFO=/usr/bin/msiinfo -P cmake/GreetManifests.cmake
foreach(variable IN ITEMS DIST BUILD URL MSIINFO)
    if(NOT ${variable})
        message(FATAL_ERROR "${variable} is not set")
    endif()
endforeach()
include("${BUILD}/CPackConfig.cmake")
set(packaging "${CMAKE_CURRENT_LIST_DIR}/../packaging")

# The package's name in winget's community repository, Publisher.Package,
# and the schema of its manifests.
set(id GreetDevelopers.greet)
set(schema 1.10.0)

set(version "${CPACK_PACKAGE_VERSION}")
set(publisher "${CPACK_PACKAGE_VENDOR}")
set(homepage "${CPACK_PACKAGE_HOMEPAGE_URL}")
set(summary "${CPACK_PACKAGE_DESCRIPTION_SUMMARY}")
string(REPLACE "\n" " " description "${CPACK_PACKAGE_DESCRIPTION}")
string(REGEX REPLACE "/+$" "" url "${URL}")
set(zip "${CPACK_PACKAGE_FILE_NAME}.zip")
set(msi "${CPACK_PACKAGE_FILE_NAME}.msi")
foreach(file IN ITEMS zip msi)
    if(NOT EXISTS "${DIST}/${${file}}")
        message(FATAL_ERROR "no ${${file}} in ${DIST}")
    endif()
    file(SHA256 "${DIST}/${${file}}" ${file}_sha256)
endforeach()

# The installer's codes, as its Property table holds them.
execute_process(COMMAND "${MSIINFO}" export "${DIST}/${msi}" Property
                OUTPUT_VARIABLE properties RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "msiinfo export ${msi} Property failed")
endif()
foreach(code IN ITEMS ProductCode UpgradeCode)
    if(NOT properties MATCHES "\n${code}\t({[-0-9A-F]+})\r?\n")
        message(FATAL_ERROR "${msi} has no ${code} in its Property table")
    endif()
    set(${code} "${CMAKE_MATCH_1}")
endforeach()

# greet.exe inside the zip, and the folder it unpacks to.
execute_process(COMMAND "${CMAKE_COMMAND}" -E tar tf "${DIST}/${zip}"
                OUTPUT_VARIABLE entries RESULT_VARIABLE result)
if(NOT result EQUAL 0 OR NOT entries MATCHES "(^|\n)(([^/\n]+)/greet\\.exe)\n")
    message(FATAL_ERROR "${zip} holds no greet.exe in a folder of its own:\n${entries}")
endif()
string(REPLACE "/" "\\" exe_in_zip "${CMAKE_MATCH_2}")
set(zip_top "${CMAKE_MATCH_3}")

# The values go into quoted strings: YAML's single quotes are doubled, and
# JSON's specials are refused (none of the project's texts holds them).
foreach(name IN ITEMS publisher homepage summary description url)
    if("${${name}}" MATCHES "[\"\\\\]")
        message(FATAL_ERROR "the ${name} holds a quote or a backslash: ${${name}}")
    endif()
endforeach()
configure_file("${packaging}/scoop.json.in" "${DIST}/greet.json" @ONLY)
# winget's hashes are written in capitals, as its own tools write them.
string(TOUPPER "${zip_sha256}" zip_sha256)
string(TOUPPER "${msi_sha256}" msi_sha256)
foreach(name IN ITEMS publisher homepage summary description url)
    string(REPLACE "'" "''" ${name} "${${name}}")
endforeach()
file(REMOVE_RECURSE "${DIST}/winget")
configure_file("${packaging}/winget/version.yaml.in" "${DIST}/winget/${id}.yaml" @ONLY)
configure_file("${packaging}/winget/installer.yaml.in" "${DIST}/winget/${id}.installer.yaml" @ONLY)
configure_file("${packaging}/winget/locale.yaml.in" "${DIST}/winget/${id}.locale.en-US.yaml" @ONLY)
