# The page and the factory catalogue, embedded into the plug-in and looked up by file name.
find_program(NPM_PROGRAM npm)
if(NOT NPM_PROGRAM)
    message(FATAL_ERROR "npm is needed to build the page: run scripts/setup")
endif()
if(NOT EXISTS "${CMAKE_SOURCE_DIR}/webui/node_modules")
    message(FATAL_ERROR "The page's packages are missing: run scripts/setup (npm ci in webui/)")
endif()

set(KESTRUM_PAGE_DIR "${CMAKE_SOURCE_DIR}/webui/dist")
set(KESTRUM_PAGE_FILES
    "${KESTRUM_PAGE_DIR}/index.html"
    "${KESTRUM_PAGE_DIR}/assets/index.js"
    "${KESTRUM_PAGE_DIR}/assets/index.css")
file(GLOB_RECURSE KESTRUM_PAGE_SOURCES CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/webui/src/*")
list(APPEND KESTRUM_PAGE_SOURCES
    "${CMAKE_SOURCE_DIR}/webui/index.html"
    "${CMAKE_SOURCE_DIR}/webui/package.json"
    "${CMAKE_SOURCE_DIR}/webui/package-lock.json"
    "${CMAKE_SOURCE_DIR}/webui/vite.config.ts"
    "${CMAKE_SOURCE_DIR}/webui/tsconfig.json")
add_custom_command(
    OUTPUT ${KESTRUM_PAGE_FILES}
    # node-env picks the Node that setup installed when the system's is too old.
    COMMAND ${CMAKE_SOURCE_DIR}/scripts/node-env npm run build --silent
    # A build that produced no page must fail here rather than embed nothing.
    COMMAND ${CMAKE_COMMAND} -E cat ${KESTRUM_PAGE_FILES} > /dev/null
    WORKING_DIRECTORY "${CMAKE_SOURCE_DIR}/webui"
    DEPENDS ${KESTRUM_PAGE_SOURCES}
    COMMENT "Building the page"
    VERBATIM)

set(KESTRUM_CATALOGUE "${CMAKE_BINARY_DIR}/generated/factory_presets.json")
file(GLOB KESTRUM_PRESET_SOURCES CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/presets/factory/*")
add_custom_command(
    OUTPUT "${KESTRUM_CATALOGUE}"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${CMAKE_BINARY_DIR}/generated"
    COMMAND ${CMAKE_COMMAND} -DMANIFEST=${CMAKE_SOURCE_DIR}/presets/factory/manifest.json
            -DOUTPUT=${KESTRUM_CATALOGUE} -P ${CMAKE_SOURCE_DIR}/cmake/AssembleCatalogue.cmake
    DEPENDS ${KESTRUM_PRESET_SOURCES} "${CMAKE_SOURCE_DIR}/cmake/AssembleCatalogue.cmake"
    COMMENT "Assembling the factory preset catalogue"
    VERBATIM)

juce_add_binary_data(KestrumResources
    HEADER_NAME KestrumResources.h
    NAMESPACE KestrumResources
    SOURCES ${KESTRUM_PAGE_FILES} "${KESTRUM_CATALOGUE}")
set_target_properties(KestrumResources PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_link_libraries(Kestrum PRIVATE KestrumResources)
