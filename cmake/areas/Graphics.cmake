# The graphics foundation's build steps: the bitmap writer's files checked by ImageMagick.
if(QIRO_BUILD_TESTS AND TARGET base_tests)
    add_test(NAME bmp_imagemagick COMMAND sh "${CMAKE_CURRENT_SOURCE_DIR}/tests/platform/scripts/bmp_imagemagick.sh"
                                         "${CMAKE_CURRENT_SOURCE_DIR}/cmake/wine.sh" "$<TARGET_FILE:base_tests>"
                                         "${CMAKE_BINARY_DIR}/bmp-imagemagick")
    set_tests_properties(bmp_imagemagick PROPERTIES
        FIXTURES_REQUIRED wine
        ENVIRONMENT "${QIRO_WINE_ENV}")
endif()
