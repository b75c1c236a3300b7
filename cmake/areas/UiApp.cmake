# The application object's and the component stream's area.

# The component stream against an independent Python reader and writer of its layout.
if(QIRO_BUILD_TESTS AND TARGET base_tests)
    find_program(QIRO_PYTHON NAMES python3 REQUIRED)
    add_test(NAME component_stream_python
             COMMAND sh "${CMAKE_CURRENT_SOURCE_DIR}/tests/platform/scripts/component_stream.sh"
                     "${CMAKE_CURRENT_SOURCE_DIR}/cmake/wine.sh" "$<TARGET_FILE:base_tests>"
                     "${CMAKE_BINARY_DIR}/component-stream" "${QIRO_PYTHON}")
    set_tests_properties(component_stream_python PROPERTIES
        FIXTURES_REQUIRED wine
        ENVIRONMENT "${QIRO_WINE_ENV}")
endif()
