# Compiler and linker options for the project's targets. Every flag that only
# one compiler family understands sits behind a generator expression or a
# compiler check, so the project still configures with MSVC.

set(GREET_GNU_LIKE "$<OR:$<CXX_COMPILER_ID:GNU>,$<CXX_COMPILER_ID:Clang>,$<CXX_COMPILER_ID:AppleClang>>")
set(GREET_OPTIMISED "$<CONFIG:Release,RelWithDebInfo,MinSizeRel>")

if(GREET_MUSL AND GREET_SANITIZE)
    message(FATAL_ERROR "GREET_SANITIZE needs glibc: the sanitizer runtimes do not build against musl")
endif()
if(GREET_MUSL AND GREET_BUILD_TESTS)
    message(FATAL_ERROR "The tests need the C++ library, which the musl toolchain does not offer: "
                        "configure them with the host's compiler and GREET_MUSL_TESTS=ON")
endif()

# Standard C++17 (no GNU extensions), warnings (and, with
# GREET_WARNINGS_AS_ERRORS, errors) and the sanitizers for any target of ours.
function(greet_target_options target)
    target_compile_features(${target} PRIVATE cxx_std_17)
    set_target_properties(${target} PROPERTIES CXX_EXTENSIONS OFF)
    target_compile_options(${target} PRIVATE
        $<${GREET_GNU_LIKE}:-Wall -Wextra -Wpedantic -Wconversion -Wsign-conversion -Wshadow
                            -Wformat=2 -Wcast-qual -Wold-style-cast>
        $<$<CXX_COMPILER_ID:MSVC>:/W4 /permissive->)
    if(GREET_WARNINGS_AS_ERRORS)
        target_compile_options(${target} PRIVATE
            $<${GREET_GNU_LIKE}:-Werror>
            $<$<CXX_COMPILER_ID:MSVC>:/WX>)
    endif()
    if(GREET_SANITIZE)
        target_compile_options(${target} PRIVATE
            $<${GREET_GNU_LIKE}:-fsanitize=address,undefined -fno-sanitize-recover=all
                                -fno-omit-frame-pointer>
            $<$<CXX_COMPILER_ID:MSVC>:/fsanitize=address>)
        target_link_options(${target} PRIVATE
            $<${GREET_GNU_LIKE}:-fsanitize=address,undefined>)
    endif()
endfunction()

# Hardening, linking and reproducibility for the shipped program.
function(greet_program_options target)
    # Builds in different folders give the same bytes.
    target_compile_options(${target} PRIVATE
        $<${GREET_GNU_LIKE}:-ffile-prefix-map=${PROJECT_SOURCE_DIR}=.
                            -ffile-prefix-map=${PROJECT_BINARY_DIR}=.>)

    if(MINGW)
        # A standalone console exe: the compiler's runtime is linked in, so it
        # needs only the system's KERNEL32.dll and msvcrt.dll. ASLR and DEP on,
        # no link time stamp, and no symbols in an optimised build.
        target_link_options(${target} PRIVATE
            -static -Wl,--dynamicbase -Wl,--nxcompat -Wl,--no-insert-timestamp
            $<${GREET_OPTIMISED}:-s>)
    elseif(MSVC)
        target_compile_options(${target} PRIVATE /GS)
        # The resource script brings the manifest; the linker is not to add its own.
        target_link_options(${target} PRIVATE /DYNAMICBASE /NXCOMPAT /MANIFEST:NO)
    elseif(UNIX AND NOT APPLE)
        # A position-independent executable with full RELRO, a non-executable
        # stack and the stack protector. -fstack-protector-all rather than
        # -strong: none of our functions holds a buffer, so -strong would leave
        # them unguarded and a lost flag would go unnoticed. The canary costs a
        # few instructions per call.
        set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
        target_compile_options(${target} PRIVATE -fstack-protector-all)
        target_link_options(${target} PRIVATE -Wl,-z,relro -Wl,-z,now -Wl,-z,noexecstack)
        # With glibc it is linked dynamically, needing only libc.so.6, and
        # fortified. The musl toolchain links a static PIE by its own rule, and
        # musl has no _FORTIFY_SOURCE.
        if(NOT GREET_MUSL)
            target_compile_definitions(${target} PRIVATE $<${GREET_OPTIMISED}:_FORTIFY_SOURCE=3>)
            target_link_options(${target} PRIVATE -pie -Wl,--as-needed)
        endif()
    endif()
endfunction()
