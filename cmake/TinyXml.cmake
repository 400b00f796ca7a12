# TinyXML 1 from Debian's source package, unpacked with Debian's patches (which
# carry its security fixes) below the build folder by './dev setup'. Built for
# the target as a static library; its own warnings are not ours to fix.
set(ZORVO_TINYXML_SOURCE ${CMAKE_BINARY_DIR}/deps/tinyxml CACHE PATH "TinyXML sources unpacked by ./dev setup")
set(ZORVO_TINYXML_FILES tinyxml.cpp tinyxmlparser.cpp tinyxmlerror.cpp tinystr.cpp)
list(TRANSFORM ZORVO_TINYXML_FILES PREPEND ${ZORVO_TINYXML_SOURCE}/)
foreach(file IN LISTS ZORVO_TINYXML_FILES)
    if(NOT EXISTS ${file})
        message(FATAL_ERROR "TinyXML source ${file} not found (./dev setup unpacks it)")
    endif()
endforeach()
add_library(tinyxml STATIC ${ZORVO_TINYXML_FILES})
target_compile_definitions(tinyxml PUBLIC TIXML_USE_STL)
target_compile_options(tinyxml PRIVATE -w)
target_include_directories(tinyxml SYSTEM PUBLIC ${ZORVO_TINYXML_SOURCE})
