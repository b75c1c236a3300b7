# The image list's area.

# The compressed form data against Python's zlib and the platform's own image-list reader.
if(QIRO_BUILD_TESTS AND TARGET ui_tests)
    find_program(QIRO_PYTHON NAMES python3 REQUIRED)
    add_test(NAME image_list_zlib
             COMMAND sh "${CMAKE_CURRENT_SOURCE_DIR}/tests/ui/scripts/image_list_zlib.sh"
                     "${CMAKE_CURRENT_SOURCE_DIR}/cmake/wine.sh" "$<TARGET_FILE:ui_tests>"
                     "${CMAKE_BINARY_DIR}/image-list-zlib" "${QIRO_PYTHON}")
    set_tests_properties(image_list_zlib PROPERTIES
        FIXTURES_REQUIRED wine
        ENVIRONMENT "${QIRO_WINE_ENV}")
endif()
