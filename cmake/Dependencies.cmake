# Third-party parts, all installed by './dev setup' from Debian's packages.

# Boost: header-only parts. Only a folder holding a link named 'boost' goes on
# the include path, never the whole of /usr/include.
set(ZORVO_BOOST_ROOT /usr/include/boost CACHE PATH "Boost headers")
if(NOT EXISTS ${ZORVO_BOOST_ROOT}/version.hpp)
    message(FATAL_ERROR "Boost headers not found at ${ZORVO_BOOST_ROOT} (./dev setup installs libboost-dev)")
endif()
set(ZORVO_BOOST_INCLUDE ${CMAKE_BINARY_DIR}/deps/boost-include)
file(MAKE_DIRECTORY ${ZORVO_BOOST_INCLUDE})
file(CREATE_LINK ${ZORVO_BOOST_ROOT} ${ZORVO_BOOST_INCLUDE}/boost SYMBOLIC)
add_library(zorvo_boost INTERFACE)
target_include_directories(zorvo_boost SYSTEM INTERFACE ${ZORVO_BOOST_INCLUDE})
target_compile_definitions(zorvo_boost INTERFACE BOOST_ALL_NO_LIB BOOST_USE_WINDOWS_H)

# zlib: the static library; a plain -lz would pick the import library.
find_library(ZORVO_ZLIB_STATIC NAMES libz.a REQUIRED)
add_library(zorvo_zlib INTERFACE)
target_link_libraries(zorvo_zlib INTERFACE ${ZORVO_ZLIB_STATIC})

include(${CMAKE_CURRENT_LIST_DIR}/TinyXml.cmake)

# GoogleTest, compiled from Debian's sources with the cross toolchain.
set(ZORVO_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources")
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
add_subdirectory(${ZORVO_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/deps/googletest EXCLUDE_FROM_ALL SYSTEM)
