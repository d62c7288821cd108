# A VST3 and LV2 host library shared by the render host and the bundle tests. It compiles its
# own copy of the JUCE modules it needs, so its users never link the plug-in's code.
add_library(kestrum_host STATIC ${CMAKE_SOURCE_DIR}/tools/render/PluginHost.cpp
                                ${CMAKE_SOURCE_DIR}/tools/render/DemoSignal.cpp
                                ${CMAKE_SOURCE_DIR}/tools/render/RenderJob.cpp
                                ${CMAKE_SOURCE_DIR}/tools/render/EditorWindow.cpp
                                ${CMAKE_SOURCE_DIR}/tools/render/Loudness.cpp
                                ${CMAKE_SOURCE_DIR}/tools/render/FrequencyPicture.cpp
                                ${CMAKE_SOURCE_DIR}/tools/render/StepTimeline.cpp
                                ${CMAKE_SOURCE_DIR}/tools/render/RenderPicture.cpp
                                ${CMAKE_SOURCE_DIR}/tools/render/PresetTour.cpp
                                ${CMAKE_SOURCE_DIR}/tools/render/TourPage.cpp
                                ${CMAKE_SOURCE_DIR}/tools/render/LivePlayer.cpp
                                ${CMAKE_SOURCE_DIR}/tools/render/WindowSystem.cpp
                                ${CMAKE_SOURCE_DIR}/source/Utf8Text.cpp)
target_include_directories(kestrum_host PUBLIC ${CMAKE_SOURCE_DIR}/tools/render)
target_include_directories(kestrum_host PRIVATE ${CMAKE_SOURCE_DIR}/source)
target_compile_definitions(kestrum_host PUBLIC
    JUCE_PLUGINHOST_VST3=1
    JUCE_PLUGINHOST_LADSPA=0
    JUCE_PLUGINHOST_LV2=1
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_USE_FLAC=0
    JUCE_USE_OGGVORBIS=0
    JUCE_USE_MP3AUDIOFORMAT=0
    JUCE_STANDALONE_APPLICATION=1
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_MODAL_LOOPS_PERMITTED=1)
target_link_libraries(kestrum_host
    PRIVATE
        ${KESTRUM_JUCE_SYSTEM_LIBS}
        juce::juce_audio_processors
        juce::juce_audio_formats
        juce::juce_dsp
        juce::juce_audio_devices
        X11
    PUBLIC
        juce::juce_recommended_config_flags
        juce::juce_recommended_warning_flags)
# Users include the JUCE headers compiled into this library with the same settings.
target_include_directories(kestrum_host INTERFACE $<TARGET_PROPERTY:kestrum_host,INCLUDE_DIRECTORIES>)
target_compile_definitions(kestrum_host INTERFACE $<TARGET_PROPERTY:kestrum_host,COMPILE_DEFINITIONS>)

juce_add_binary_data(RenderResources
    HEADER_NAME RenderResources.h
    NAMESPACE RenderResources
    SOURCES "${KESTRUM_CATALOGUE}")
set_target_properties(RenderResources PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_link_libraries(kestrum_host PRIVATE RenderResources)

add_executable(kestrum-render ${CMAKE_SOURCE_DIR}/tools/render/Main.cpp)
target_link_libraries(kestrum-render PRIVATE kestrum_host)
target_compile_definitions(kestrum-render PRIVATE
    KESTRUM_DEFAULT_PLUGIN="${KESTRUM_VST3_BUNDLE}")
add_dependencies(kestrum-render Kestrum_VST3)
