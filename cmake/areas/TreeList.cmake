# The tree list's area.

# The column settings against Python's struct module, both ways.
if(QIRO_BUILD_TESTS AND TARGET ui_tests)
    find_program(QIRO_PYTHON NAMES python3 REQUIRED)
    add_test(NAME treelist_settings
             COMMAND sh "${CMAKE_CURRENT_SOURCE_DIR}/tests/ui/scripts/treelist_settings.sh"
                     "${CMAKE_CURRENT_SOURCE_DIR}/cmake/wine.sh" "$<TARGET_FILE:ui_tests>"
                     "${CMAKE_BINARY_DIR}/treelist-settings" "${QIRO_PYTHON}")
    set_tests_properties(treelist_settings PROPERTIES
        FIXTURES_REQUIRED wine
        ENVIRONMENT "${QIRO_WINE_ENV}")
    qiro_uses_desktop(treelist_settings)
endif()
