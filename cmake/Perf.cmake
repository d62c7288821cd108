# Speed and sound tools; both drive the plug-in's shared code with presets from the embedded catalogue.
find_package(benchmark REQUIRED)

add_library(kestrum_perf_rig STATIC ${CMAKE_SOURCE_DIR}/tools/perf/PresetRig.cpp)
target_include_directories(kestrum_perf_rig PUBLIC
    ${CMAKE_SOURCE_DIR}/tools/perf
    $<TARGET_PROPERTY:Kestrum,INCLUDE_DIRECTORIES>)
target_compile_definitions(kestrum_perf_rig PUBLIC $<TARGET_PROPERTY:Kestrum,COMPILE_DEFINITIONS>)
target_link_libraries(kestrum_perf_rig PUBLIC Kestrum)

# Renders every factory preset and reference scenarios; scripts/sound-guard compares them across revisions.
add_executable(kestrum-sound-guard ${CMAKE_SOURCE_DIR}/tools/perf/SoundGuard.cpp)
target_link_libraries(kestrum-sound-guard PRIVATE kestrum_perf_rig)

# Google Benchmark cases; scripts/bench runs them. CTest only proves that every case still runs.
add_executable(kestrum-bench ${CMAKE_SOURCE_DIR}/tools/perf/Benchmarks.cpp)
target_link_libraries(kestrum-bench PRIVATE kestrum_perf_rig benchmark::benchmark)
add_test(NAME BenchmarkRunsOnce
    COMMAND kestrum-bench --benchmark_min_time=0.0001 --benchmark_repetitions=1
            --benchmark_out=${CMAKE_BINARY_DIR}/bench-smoke.json --benchmark_out_format=json)
set_tests_properties(BenchmarkRunsOnce PROPERTIES
    ENVIRONMENT "HOME=${CMAKE_BINARY_DIR}/test-home" LABELS bench TIMEOUT 300)
