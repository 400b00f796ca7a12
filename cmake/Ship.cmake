# The deliverables as a user receives them, in one folder (build/dist): each
# binary stripped of its symbols and debug information, which go to a file
# beside it (<name>.debug) that the binary names in its .gnu_debuglink
# section, so a crash address can still be read with symbols
# (x86_64-w64-mingw32-addr2line -f -e dist/<name> <address>, gdb).
set(ZORVO_DIST_DIR ${CMAKE_BINARY_DIR}/dist)
file(MAKE_DIRECTORY ${ZORVO_DIST_DIR})
find_program(ZORVO_OBJCOPY NAMES ${TOOLCHAIN_PREFIX}-objcopy x86_64-w64-mingw32-objcopy REQUIRED)

# zorvo_ship(<target> [<folder>]): after every link of <target>, writes its
# shipped form and debug file into <folder> (default: the dist folder).
function(zorvo_ship target)
    set(folder ${ZORVO_DIST_DIR})
    if(ARGC GREATER 1)
        set(folder ${ARGV1})
    endif()
    get_target_property(name ${target} OUTPUT_NAME)
    if(NOT name)
        set(name ${target})
    endif()
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "SHARED_LIBRARY")
        set(file_name ${name}${CMAKE_SHARED_LIBRARY_SUFFIX})
    else()
        set(file_name ${name}${CMAKE_EXECUTABLE_SUFFIX})
    endif()
    set(shipped ${folder}/${file_name})
    add_custom_command(TARGET ${target} POST_BUILD
        COMMAND ${CMAKE_COMMAND} -E make_directory ${folder}
        COMMAND ${ZORVO_OBJCOPY} --only-keep-debug $<TARGET_FILE:${target}> ${shipped}.debug
        COMMAND ${ZORVO_OBJCOPY} --strip-all --add-gnu-debuglink=${shipped}.debug $<TARGET_FILE:${target}> ${shipped}
        BYPRODUCTS ${shipped} ${shipped}.debug
        VERBATIM)
endfunction()

# What the dist check reads the shipped files with.
find_program(ZORVO_OBJDUMP NAMES ${TOOLCHAIN_PREFIX}-objdump x86_64-w64-mingw32-objdump REQUIRED)
find_program(ZORVO_ADDR2LINE NAMES ${TOOLCHAIN_PREFIX}-addr2line x86_64-w64-mingw32-addr2line REQUIRED)
find_program(ZORVO_NM NAMES ${TOOLCHAIN_PREFIX}-nm x86_64-w64-mingw32-nm REQUIRED)
