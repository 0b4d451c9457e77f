# Run by CPack's External generator once it has installed the Windows
# package's files into its staging folder: makes of them the Windows
# installer, greet-VERSION-windows-x86.msi, with Debian's wixl and msibuild
# (packages wixl and msitools).
#
# wixl knows no PATH entries, so msibuild adds the installer's own
# Environment table and the two standard actions that apply it: the install
# appends Program Files\greet to the system PATH, and the uninstall takes out
# that entry and nothing else. The result is the same bytes for the same
# files, version and SOURCE_DATE_EPOCH: the product code is derived from the
# version and the package code from everything the package holds, and the
# summary's and the cabinet's times are SOURCE_DATE_EPOCH's (wixl and
# msibuild stamp the time they run, so they run under faketime).

set(stage "${CPACK_TEMPORARY_DIRECTORY}")
set(version "${CPACK_PACKAGE_VERSION}")
set(work "${CPACK_TEMPORARY_DIRECTORY}-msi")
set(msi "${work}/${CPACK_PACKAGE_FILE_NAME}.msi")
file(REMOVE_RECURSE "${work}")
file(MAKE_DIRECTORY "${work}")

# Runs a command in the staging folder, where the package's files are.
function(run)
    execute_process(COMMAND ${ARGN} WORKING_DIRECTORY "${stage}"
                    RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
    # wixl warns of every attribute it does not model; the result is what counts.
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "${ARGN} failed:\n${out}")
    endif()
endfunction()

# The time for every stamp, and the files with it, which the cabinet records.
if(DEFINED ENV{SOURCE_DATE_EPOCH})
    set(epoch "$ENV{SOURCE_DATE_EPOCH}")
else()
    string(TIMESTAMP epoch "%s" UTC)
endif()
set(files greet.exe README.md LICENSE)
foreach(file IN LISTS files)
    run(touch -h -d "@${epoch}" "${stage}/${file}")
endforeach()
execute_process(COMMAND date -u -d "@${epoch}" "+%Y-%m-%d %H:%M:%S"
                OUTPUT_VARIABLE time OUTPUT_STRIP_TRAILING_WHITESPACE)
# The clock stopped at that time (-f: without it, faketime's clock runs on from
# there, and a stamp taken a second later differs), and the files' own times
# read as they are.
set(at_epoch ${CMAKE_COMMAND} -E env TZ=UTC0 NO_FAKE_STAT=1 ${CPACK_GREET_FAKETIME} -f "${time}")

# One product code for each version, under the one upgrade code; a package
# code for each set of bytes.
set(upgrade_code 1119FDEF-FE1D-4D24-8F1F-DFE84F89CD7B)
string(UUID product_code NAMESPACE ${upgrade_code} NAME "greet ${version}" TYPE SHA1 UPPER)
set(product_code "{${product_code}}")
set(contents "${version} ${epoch}")
foreach(file IN LISTS files)
    file(SHA256 "${stage}/${file}" hash)
    string(APPEND contents " ${file} ${hash}")
endforeach()
string(UUID package_code NAMESPACE ${upgrade_code} NAME "${contents}" TYPE SHA1 UPPER)

configure_file("${CPACK_GREET_SOURCE_DIR}/packaging/greet.wxs.in" "${work}/greet.wxs" @ONLY)
run(${at_epoch} "${CPACK_GREET_WIXL}" --arch x86 --output "${msi}" "${work}/greet.wxs")

# The package's tables are the same whichever wixl made it: the ones wixl
# 0.101 writes, and Environment, made here. Newer wixl writes more tables,
# empty (0.106: ActionText, Condition, IniFile and RemoveIniFile, and an
# Environment table whose Name column is 64 characters wide, not 255): those
# are dropped. A table of some other wixl that holds rows stops the build.
set(wixl_tables
    AdminExecuteSequence AdminUISequence AdvtExecuteSequence AppSearch Binary Component
    CreateFolder CustomAction Directory Error Feature FeatureComponents File Icon
    InstallExecuteSequence InstallUISequence LaunchCondition Media MsiFileHash Property RegLocator
    Registry RemoveFile ServiceControl ServiceInstall Shortcut Signature Upgrade _ForceCodepage
    _SummaryInformation)
# msiinfo ARGS...: what it prints, in msiinfo_out, without carriage returns.
function(msiinfo)
    execute_process(COMMAND "${CPACK_GREET_MSIINFO}" ${ARGN} RESULT_VARIABLE result
                    OUTPUT_VARIABLE out ERROR_VARIABLE error)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "msiinfo ${ARGN} failed:\n${error}")
    endif()
    string(REPLACE "\r" "" out "${out}")
    set(msiinfo_out "${out}" PARENT_SCOPE)
endfunction()
set(drop_tables "")
msiinfo(tables "${msi}")
string(REGEX MATCHALL "[^\n]+" tables "${msiinfo_out}")
foreach(table IN LISTS tables)
    if(table IN_LIST wixl_tables)
        continue()
    endif()
    # An exported table is its column names, their types and its key, then its rows.
    msiinfo(export "${msi}" ${table})
    string(REGEX MATCHALL "\n" lines "${msiinfo_out}")
    list(LENGTH lines lines)
    if(lines GREATER 3)
        message(FATAL_ERROR "wixl wrote a table this package does not expect, with rows: ${table}")
    endif()
    list(APPEND drop_tables -q "DROP TABLE `${table}`")
endforeach()

# wixl leaves INSTALLDIR and CMDLINE_INSTALLDIR out of the properties that
# pass from the user's side of an install to the system's: they are added.
msiinfo(export "${msi}" Property)
if(NOT msiinfo_out MATCHES "\nSecureCustomProperties\t([^\n]*)")
    message(FATAL_ERROR "wixl wrote no SecureCustomProperties:\n${msiinfo_out}")
endif()
set(secure "CMDLINE_INSTALLDIR;INSTALLDIR;${CMAKE_MATCH_1}")

# The system PATH (=: set at install, -: undone at uninstall, *: the
# system's, not the user's), with [~] for its value before: the folder is
# appended after a semicolon, and the uninstall removes just that. The
# arguments are written out here, not passed through run(), because CMake
# would split them at those semicolons.
execute_process(
    COMMAND ${at_epoch} "${CPACK_GREET_MSIBUILD}" "${msi}" ${drop_tables}
        -q "CREATE TABLE `Environment` (`Environment` CHAR(72) NOT NULL, `Name` CHAR(255) NOT NULL LOCALIZABLE, `Value` CHAR(255) LOCALIZABLE, `Component_` CHAR(72) NOT NULL PRIMARY KEY `Environment`)"
        -q "INSERT INTO `Environment` (`Environment`, `Name`, `Value`, `Component_`) VALUES ('PATH', '=-*PATH', '[~];[INSTALLDIR]', 'Program')"
        -q "UPDATE `Property` SET `Value` = '${secure}' WHERE `Property` = 'SecureCustomProperties'"
        -q "INSERT INTO `InstallExecuteSequence` (`Action`, `Sequence`) VALUES ('RemoveEnvironmentStrings', 3300)"
        -q "INSERT INTO `InstallExecuteSequence` (`Action`, `Sequence`) VALUES ('WriteEnvironmentStrings', 5200)"
        -s "greet ${version}" "The greet developers" "Intel;1033" "{${package_code}}"
    WORKING_DIRECTORY "${work}" RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "msibuild failed:\n${out}")
endif()

set(CPACK_EXTERNAL_BUILT_PACKAGES "${msi}")
