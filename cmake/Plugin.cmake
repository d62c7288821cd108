# The plug-in: one shared-code target that the VST3 bundle and the tests both link.
juce_add_plugin(Kestrum
    PRODUCT_NAME "Kestrum"
    COMPANY_NAME "Brakka Labs"
    BUNDLE_ID com.brakkalabs.kestrum
    COMPANY_WEBSITE "https://brakkalabs.example"
    COMPANY_EMAIL "support@brakkalabs.example"
    VERSION 1.1.0
    PLUGIN_MANUFACTURER_CODE Vmbo
    PLUGIN_CODE KSTR
    FORMATS VST3
    IS_SYNTH FALSE
    NEEDS_MIDI_INPUT TRUE
    NEEDS_MIDI_OUTPUT TRUE
    IS_MIDI_EFFECT FALSE
    EDITOR_WANTS_KEYBOARD_FOCUS TRUE
    VST3_CATEGORIES Fx
    NEEDS_WEB_BROWSER TRUE
    COPY_PLUGIN_AFTER_BUILD FALSE)

file(GLOB KESTRUM_PLUGIN_SOURCES CONFIGURE_DEPENDS
    ${CMAKE_SOURCE_DIR}/source/*.cpp
    ${CMAKE_SOURCE_DIR}/source/editor/*.cpp)
target_sources(Kestrum PRIVATE ${KESTRUM_PLUGIN_SOURCES})
target_include_directories(Kestrum PUBLIC ${CMAKE_SOURCE_DIR}/source)

target_compile_definitions(Kestrum PUBLIC
    JUCE_WEB_BROWSER=1
    JUCE_USE_CURL=0
    JUCE_VST3_CAN_REPLACE_VST2=0
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0
    JUCE_MODAL_LOOPS_PERMITTED=0)

target_link_libraries(Kestrum
    PRIVATE
        ${KESTRUM_JUCE_SYSTEM_LIBS}
        juce::juce_audio_processors
        juce::juce_gui_extra
    PUBLIC
        kestrum_engine
        juce::juce_recommended_config_flags
        juce::juce_recommended_warning_flags)

if(EXISTS ${CMAKE_SOURCE_DIR}/cmake/Resources.cmake)
    include(${CMAKE_SOURCE_DIR}/cmake/Resources.cmake)
endif()

set(KESTRUM_VST3_BUNDLE "${CMAKE_BINARY_DIR}/Kestrum_artefacts/${CMAKE_BUILD_TYPE}/VST3/Kestrum.vst3")

# Copies the bundle into the user's VST3 folder; only when asked for.
add_custom_target(install_vst3
    COMMAND ${CMAKE_COMMAND} -E make_directory "$ENV{HOME}/.vst3"
    COMMAND ${CMAKE_COMMAND} -E copy_directory "${KESTRUM_VST3_BUNDLE}" "$ENV{HOME}/.vst3/Kestrum.vst3"
    DEPENDS Kestrum_VST3
    COMMENT "Installing Kestrum.vst3 into ~/.vst3")
