# Speed and sound tools; both drive the plug-in's shared code with presets from the embedded catalogue.
add_library(kestrum_perf_rig STATIC ${CMAKE_SOURCE_DIR}/tools/perf/PresetRig.cpp)
target_include_directories(kestrum_perf_rig PUBLIC
    ${CMAKE_SOURCE_DIR}/tools/perf
    $<TARGET_PROPERTY:Kestrum,INCLUDE_DIRECTORIES>)
target_compile_definitions(kestrum_perf_rig PUBLIC $<TARGET_PROPERTY:Kestrum,COMPILE_DEFINITIONS>)
target_link_libraries(kestrum_perf_rig PUBLIC Kestrum)

# Renders every factory preset and reference scenarios; scripts/sound-guard compares them across revisions.
add_executable(kestrum-sound-guard ${CMAKE_SOURCE_DIR}/tools/perf/SoundGuard.cpp)
target_link_libraries(kestrum-sound-guard PRIVATE kestrum_perf_rig)
