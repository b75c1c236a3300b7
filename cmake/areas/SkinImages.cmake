# Skin images: their stream format checked against fixtures that an independent Python script
# writes from the format's layout, and what the library saves inflated and compared by it.
if(QIRO_BUILD_TESTS AND TARGET graphics_tests)
    add_test(NAME skin_image_fixtures
             COMMAND sh "${CMAKE_CURRENT_SOURCE_DIR}/tests/graphics/scripts/skin_image_fixtures.sh"
                     "${CMAKE_CURRENT_SOURCE_DIR}/cmake/wine.sh" "$<TARGET_FILE:graphics_tests>"
                     "${CMAKE_BINARY_DIR}/skin-image-fixtures")
    set_tests_properties(skin_image_fixtures PROPERTIES FIXTURES_REQUIRED wine ENVIRONMENT "${QIRO_WINE_ENV}")
endif()
