# The LV2 identity; hosts save it in their projects, so it never changes.
set(KESTRUM_LV2_URI "https://brakkalabs.example/plugins/kestrum")

# The plug-in: one shared-code target that the VST3 bundle, the LV2 bundle, the standalone
# application and the tests all link.
juce_add_plugin(Kestrum
    PRODUCT_NAME "Kestrum"
    COMPANY_NAME "Brakka Labs"
    BUNDLE_ID com.brakkalabs.kestrum
    COMPANY_WEBSITE "https://brakkalabs.example"
    # A URI: the LV2 metadata and VST3's factory information both take it as one.
    COMPANY_EMAIL "mailto:support@brakkalabs.example"
    VERSION 1.1.0
    PLUGIN_MANUFACTURER_CODE Vmbo
    PLUGIN_CODE KSTR
    FORMATS VST3 LV2 Standalone
    LV2URI "${KESTRUM_LV2_URI}"
    IS_SYNTH FALSE
    NEEDS_MIDI_INPUT TRUE
    NEEDS_MIDI_OUTPUT TRUE
    IS_MIDI_EFFECT FALSE
    EDITOR_WANTS_KEYBOARD_FOCUS TRUE
    VST3_CATEGORIES Fx
    NEEDS_WEB_BROWSER TRUE
    COPY_PLUGIN_AFTER_BUILD FALSE)
# Debian's JUCE otherwise puts the plug-in's name in place of the URI before it reads LV2URI.
target_compile_definitions(Kestrum_LV2 PRIVATE JucePlugin_LV2URI="${KESTRUM_LV2_URI}")

file(GLOB KESTRUM_PLUGIN_SOURCES CONFIGURE_DEPENDS
    ${CMAKE_SOURCE_DIR}/source/*.cpp
    ${CMAKE_SOURCE_DIR}/source/editor/*.cpp)
target_sources(Kestrum PRIVATE ${KESTRUM_PLUGIN_SOURCES})
target_include_directories(Kestrum PUBLIC ${CMAKE_SOURCE_DIR}/source)

target_compile_definitions(Kestrum PUBLIC
    JUCE_WEB_BROWSER=1
    JUCE_USE_CURL=0
    # Pulled in by the standalone's device settings; Kestrum reads and writes no audio files.
    JUCE_USE_FLAC=0
    JUCE_USE_OGGVORBIS=0
    JUCE_USE_MP3AUDIOFORMAT=0
    JUCE_VST3_CAN_REPLACE_VST2=0
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0
    JUCE_MODAL_LOOPS_PERMITTED=0)

target_link_libraries(Kestrum
    PRIVATE
        ${KESTRUM_JUCE_SYSTEM_LIBS}
        juce::juce_audio_processors
        juce::juce_gui_extra
        # The standalone wrapper's audio and MIDI device settings.
        juce::juce_audio_utils
    PUBLIC
        kestrum_engine
        juce::juce_recommended_config_flags
        juce::juce_recommended_warning_flags)

if(EXISTS ${CMAKE_SOURCE_DIR}/cmake/Resources.cmake)
    include(${CMAKE_SOURCE_DIR}/cmake/Resources.cmake)
endif()

set(KESTRUM_ARTEFACTS "${CMAKE_BINARY_DIR}/Kestrum_artefacts/${CMAKE_BUILD_TYPE}")
set(KESTRUM_VST3_BUNDLE "${KESTRUM_ARTEFACTS}/VST3/Kestrum.vst3")
set(KESTRUM_LV2_BUNDLE "${KESTRUM_ARTEFACTS}/LV2/Kestrum.lv2")
set(KESTRUM_STANDALONE "${KESTRUM_ARTEFACTS}/Standalone/Kestrum")

# Copy the bundles into the user's plug-in folders; only when asked for. The old bundle goes
# first so no file of an earlier build stays behind.
add_custom_target(install_vst3
    COMMAND ${CMAKE_COMMAND} -E make_directory "$ENV{HOME}/.vst3"
    COMMAND ${CMAKE_COMMAND} -E rm -rf "$ENV{HOME}/.vst3/Kestrum.vst3"
    COMMAND ${CMAKE_COMMAND} -E copy_directory "${KESTRUM_VST3_BUNDLE}" "$ENV{HOME}/.vst3/Kestrum.vst3"
    DEPENDS Kestrum_VST3
    COMMENT "Installing Kestrum.vst3 into ~/.vst3")
add_custom_target(install_lv2
    COMMAND ${CMAKE_COMMAND} -E make_directory "$ENV{HOME}/.lv2"
    COMMAND ${CMAKE_COMMAND} -E rm -rf "$ENV{HOME}/.lv2/Kestrum.lv2"
    COMMAND ${CMAKE_COMMAND} -E copy_directory "${KESTRUM_LV2_BUNDLE}" "$ENV{HOME}/.lv2/Kestrum.lv2"
    DEPENDS Kestrum_LV2
    COMMENT "Installing Kestrum.lv2 into ~/.lv2")
