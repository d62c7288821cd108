# Tests of the editor's page bridge, linked against the plug-in's shared code.
file(GLOB KESTRUM_EDITOR_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/editor/*Test.cpp)
list(FILTER KESTRUM_EDITOR_TEST_SOURCES EXCLUDE REGEX "WebViewTest\\.cpp$")
add_executable(kestrum_editor_tests ${KESTRUM_EDITOR_TEST_SOURCES} ${CMAKE_SOURCE_DIR}/tests/editor/TestMain.cpp)

# The real web view in a virtual display, in its own process: the display must be chosen before
# the framework first talks to the window system, and the web view's helper process re-executes
# this binary.
add_executable(kestrum_editor_webview_tests ${CMAKE_SOURCE_DIR}/tests/editor/WebViewTest.cpp)

foreach(target kestrum_editor_tests kestrum_editor_webview_tests)
    target_include_directories(${target} PRIVATE
        ${CMAKE_SOURCE_DIR}/tests
        $<TARGET_PROPERTY:Kestrum,INCLUDE_DIRECTORIES>)
    target_compile_definitions(${target} PRIVATE
        $<TARGET_PROPERTY:Kestrum,COMPILE_DEFINITIONS>)
    target_link_libraries(${target} PRIVATE Kestrum GTest::gtest juce::pkgconfig_JUCE_BROWSER_LINUX_DEPS)
endforeach()

gtest_discover_tests(kestrum_editor_tests DISCOVERY_TIMEOUT 120
    PROPERTIES ENVIRONMENT "HOME=${CMAKE_BINARY_DIR}/test-home")
gtest_discover_tests(kestrum_editor_webview_tests DISCOVERY_TIMEOUT 120
    PROPERTIES ENVIRONMENT "HOME=${CMAKE_BINARY_DIR}/test-home-webview" TIMEOUT 180)
