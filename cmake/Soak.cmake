# The soak: the processor with its audio on one thread and everything a host and a user do on
# another. scripts/soak runs it for minutes under the sanitizer builds; CTest runs a short one.
add_executable(kestrum-soak
    ${CMAKE_SOURCE_DIR}/tests/soak/SoakMain.cpp
    ${CMAKE_SOURCE_DIR}/tests/soak/SoakRun.cpp
    ${CMAKE_SOURCE_DIR}/tests/soak/SoakAudio.cpp
    ${CMAKE_SOURCE_DIR}/tests/soak/SoakPayloads.cpp
    ${CMAKE_SOURCE_DIR}/tests/support/RealtimeProbe.cpp
    ${CMAKE_SOURCE_DIR}/tests/support/FileWatch.cpp)
target_include_directories(kestrum-soak PRIVATE ${CMAKE_SOURCE_DIR}/tests $<TARGET_PROPERTY:Kestrum,INCLUDE_DIRECTORIES>)
target_compile_definitions(kestrum-soak PRIVATE $<TARGET_PROPERTY:Kestrum,COMPILE_DEFINITIONS>)
target_link_libraries(kestrum-soak PRIVATE Kestrum juce::pkgconfig_JUCE_BROWSER_LINUX_DEPS)

add_test(NAME SoakOneMinute COMMAND kestrum-soak --minutes 1 --seed 1)
set_tests_properties(SoakOneMinute PROPERTIES LABELS soak TIMEOUT 300)
add_test(NAME SoakWithWebView COMMAND kestrum-soak --seconds 30 --seed 2 --web-view)
set_tests_properties(SoakWithWebView PROPERTIES LABELS soak TIMEOUT 300)
