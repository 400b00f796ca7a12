# Test executables run under Wine in a prefix of this build's own, created once
# by a CTest fixture and reused by later runs.
set(ZORVO_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)
configure_file(${CMAKE_SOURCE_DIR}/cmake/wine-run.sh.in ${CMAKE_BINARY_DIR}/wine-run.sh
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE
    @ONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine-run.sh)
configure_file(${CMAKE_SOURCE_DIR}/cmake/wine-test.sh.in ${CMAKE_BINARY_DIR}/wine-test.sh
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE
    @ONLY)

add_test(NAME wine_prefix COMMAND ${CMAKE_SOURCE_DIR}/cmake/wine-prefix.sh ${ZORVO_WINEPREFIX}
    $<TARGET_FILE:spinf_double>)
set_tests_properties(wine_prefix PROPERTIES FIXTURES_SETUP wine)

# zorvo_add_test_suite(<name> SOURCES <files...> [LIBRARIES <libs...>])
# One executable (and one Wine start-up) per suite.
function(zorvo_add_test_suite name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBRARIES" ${ARGN})
    # child_reaper ends what a suite leaves running when it exits;
    # sudden_end_report names the test that ran when a suite ends early.
    add_executable(${name} ${ARG_SOURCES} ${CMAKE_SOURCE_DIR}/tests/harness/child_reaper.cpp
                   ${CMAKE_SOURCE_DIR}/tests/harness/sudden_end_report.cpp)
    target_link_libraries(${name} PRIVATE ${ARG_LIBRARIES} zorvo_options gmock gtest_main)
    set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine-test.sh)
    add_test(NAME ${name} COMMAND ${name} --gtest_brief=1)
    set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED wine TIMEOUT 300)
endfunction()
