# Fuzz targets. With KESTRUM_FUZZ each one is a libFuzzer program (scripts/fuzz runs them);
# otherwise two test programs replay the stored seeds and every input that once broke a target.
set(KESTRUM_FUZZ_DIR ${CMAKE_SOURCE_DIR}/tests/fuzz)
set(KESTRUM_FUZZ_PLUGIN_TARGETS state_block state_document page_event midi_export)
set(KESTRUM_FUZZ_SOURCE_state_block StateBlockFuzz.cpp)
set(KESTRUM_FUZZ_SOURCE_state_document StateDocumentFuzz.cpp)
set(KESTRUM_FUZZ_SOURCE_page_event PageEventFuzz.cpp)
set(KESTRUM_FUZZ_SOURCE_midi_export MidiExportFuzz.cpp)
set(KESTRUM_FUZZ_SOURCE_render_input RenderInputFuzz.cpp)

# Fuzz code links the plug-in's shared code the way the editor tests do.
function(kestrum_fuzz_link_plugin target)
    target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/tests $<TARGET_PROPERTY:Kestrum,INCLUDE_DIRECTORIES>)
    target_compile_definitions(${target} PRIVATE $<TARGET_PROPERTY:Kestrum,COMPILE_DEFINITIONS>)
    target_link_libraries(${target} PRIVATE Kestrum juce::pkgconfig_JUCE_BROWSER_LINUX_DEPS)
endfunction()

# The render host's command line and input files go through its own library and JUCE build.
function(kestrum_fuzz_link_host target)
    target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
    target_link_libraries(${target} PRIVATE kestrum_host)
endfunction()

if(KESTRUM_FUZZ)
    set(fuzzers)
    foreach(name IN LISTS KESTRUM_FUZZ_PLUGIN_TARGETS ITEMS render_input)
        set(target kestrum-fuzz-${name})
        add_executable(${target} ${KESTRUM_FUZZ_DIR}/${KESTRUM_FUZZ_SOURCE_${name}} ${KESTRUM_FUZZ_DIR}/FuzzSupport.cpp)
        target_compile_definitions(${target} PRIVATE KESTRUM_LIBFUZZER=1)
        target_link_options(${target} PRIVATE -fsanitize=fuzzer)
        if(name STREQUAL "render_input")
            kestrum_fuzz_link_host(${target})
        else()
            kestrum_fuzz_link_plugin(${target})
        endif()
        list(APPEND fuzzers ${target})
    endforeach()
    add_custom_target(kestrum_fuzzers DEPENDS ${fuzzers})
else()
    set(replay_sources)
    foreach(name IN LISTS KESTRUM_FUZZ_PLUGIN_TARGETS)
        list(APPEND replay_sources ${KESTRUM_FUZZ_DIR}/${KESTRUM_FUZZ_SOURCE_${name}})
    endforeach()
    add_executable(kestrum_fuzz_replay_tests ${replay_sources}
                   ${KESTRUM_FUZZ_DIR}/FuzzSupport.cpp ${KESTRUM_FUZZ_DIR}/ReplayTest.cpp)
    kestrum_fuzz_link_plugin(kestrum_fuzz_replay_tests)
    add_executable(kestrum_fuzz_replay_render_tests ${KESTRUM_FUZZ_DIR}/${KESTRUM_FUZZ_SOURCE_render_input}
                   ${KESTRUM_FUZZ_DIR}/FuzzSupport.cpp ${KESTRUM_FUZZ_DIR}/ReplayTest.cpp)
    kestrum_fuzz_link_host(kestrum_fuzz_replay_render_tests)
    foreach(target kestrum_fuzz_replay_tests kestrum_fuzz_replay_render_tests)
        target_compile_definitions(${target} PRIVATE
            KESTRUM_FUZZ_CORPUS="${KESTRUM_FUZZ_DIR}/corpus"
            KESTRUM_FUZZ_REGRESSIONS="${KESTRUM_FUZZ_DIR}/regressions")
        target_link_libraries(${target} PRIVATE GTest::gtest)
        gtest_discover_tests(${target} DISCOVERY_TIMEOUT 120)
    endforeach()
endif()
