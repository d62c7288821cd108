# Tests of the processor link the plug-in's shared code rather than compiling it again.
file(GLOB KESTRUM_PLUGIN_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/plugin/*.cpp)
add_executable(kestrum_plugin_tests ${KESTRUM_PLUGIN_TEST_SOURCES} ${CMAKE_SOURCE_DIR}/tests/support/RealtimeProbe.cpp)
target_include_directories(kestrum_plugin_tests PRIVATE
    ${CMAKE_SOURCE_DIR}/tests
    $<TARGET_PROPERTY:Kestrum,INCLUDE_DIRECTORIES>)
target_compile_definitions(kestrum_plugin_tests PRIVATE
    $<TARGET_PROPERTY:Kestrum,COMPILE_DEFINITIONS>)
target_link_libraries(kestrum_plugin_tests PRIVATE Kestrum GTest::gtest)
gtest_discover_tests(kestrum_plugin_tests DISCOVERY_TIMEOUT 120
    PROPERTIES ENVIRONMENT "HOME=${CMAKE_BINARY_DIR}/test-home")

# The built bundle, loaded through JUCE's VST3 host like a DAW would.
file(GLOB KESTRUM_VST3_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/vst3/*.cpp)
add_executable(kestrum_vst3_tests ${KESTRUM_VST3_TEST_SOURCES})
target_include_directories(kestrum_vst3_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(kestrum_vst3_tests PRIVATE kestrum_host GTest::gtest)
target_compile_definitions(kestrum_vst3_tests PRIVATE
    KESTRUM_TEST_BUNDLE="${KESTRUM_VST3_BUNDLE}"
    KESTRUM_RENDER_BINARY="$<TARGET_FILE:kestrum-render>"
    KESTRUM_TOUR_PAGE_CHECK="${CMAKE_SOURCE_DIR}/tests/vst3/tour-page-check.mjs"
    KESTRUM_WEBUI_DIR="${CMAKE_SOURCE_DIR}/webui"
    KESTRUM_NODE_ENV="${CMAKE_SOURCE_DIR}/scripts/node-env")
add_dependencies(kestrum_vst3_tests Kestrum_VST3 kestrum-render)
gtest_discover_tests(kestrum_vst3_tests DISCOVERY_TIMEOUT 120
    PROPERTIES ENVIRONMENT "HOME=${CMAKE_BINARY_DIR}/test-home")
include(${CMAKE_SOURCE_DIR}/cmake/EditorTests.cmake)
include(${CMAKE_SOURCE_DIR}/cmake/FormatTests.cmake)
