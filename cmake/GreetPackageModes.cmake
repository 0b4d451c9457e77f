# Run by CPack once it has installed into its staging folder, before it packs:
# every folder 0755, whatever the umask was when the install made it (CMake
# makes folders with the umask). The files have their modes from install().
# With SOURCE_DATE_EPOCH set, every file and folder also takes that time: the
# install keeps a source file's own time, which is the time of its checkout,
# and rpmbuild only brings times later than SOURCE_DATE_EPOCH down to it.
file(GLOB_RECURSE entries LIST_DIRECTORIES true "${CPACK_TEMPORARY_DIRECTORY}/*")
foreach(entry IN LISTS entries)
    if(IS_DIRECTORY "${entry}")
        file(CHMOD "${entry}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
                                          GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    endif()
endforeach()
if(DEFINED ENV{SOURCE_DATE_EPOCH} AND entries)
    execute_process(COMMAND touch -h -d "@$ENV{SOURCE_DATE_EPOCH}" ${entries} RESULT_VARIABLE failed)
    if(failed)
        message(FATAL_ERROR "touch -d @$ENV{SOURCE_DATE_EPOCH} of the staged files failed")
    endif()
endif()
