# The LV2 bundle and the standalone application, each run as a user's host or desktop would.
file(GLOB KESTRUM_FORMAT_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/formats/*.cpp)
add_executable(kestrum_format_tests ${KESTRUM_FORMAT_TEST_SOURCES})
target_include_directories(kestrum_format_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests ${CMAKE_SOURCE_DIR}/tests/vst3)
target_link_libraries(kestrum_format_tests PRIVATE kestrum_host GTest::gtest X11)
target_compile_definitions(kestrum_format_tests PRIVATE
    KESTRUM_VST3_BUNDLE="${KESTRUM_VST3_BUNDLE}"
    KESTRUM_LV2_BUNDLE="${KESTRUM_LV2_BUNDLE}"
    KESTRUM_STANDALONE="${KESTRUM_STANDALONE}"
    KESTRUM_RENDER_BINARY="$<TARGET_FILE:kestrum-render>")
add_dependencies(kestrum_format_tests Kestrum_VST3 Kestrum_LV2 Kestrum_Standalone kestrum-render)
gtest_discover_tests(kestrum_format_tests DISCOVERY_TIMEOUT 120
    PROPERTIES ENVIRONMENT "HOME=${CMAKE_BINARY_DIR}/test-home-formats" TIMEOUT 300)
