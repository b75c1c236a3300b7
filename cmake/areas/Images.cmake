# Images: the fixtures the image tests compare against (made with ImageMagick at build time),
# a stand-in "libwebp.dll" that the tests load at run time, and the outside checks of a PNG
# the image code saved.
if(TARGET graphics_tests)
    set(_images_tests "${CMAKE_CURRENT_SOURCE_DIR}/tests/graphics")
    set(_images_fixtures "${CMAKE_BINARY_DIR}/image-fixtures")
    add_custom_command(
        OUTPUT "${_images_fixtures}/manifest.txt"
        COMMAND sh "${_images_tests}/scripts/make_image_fixtures.sh" "${_images_fixtures}"
        DEPENDS "${_images_tests}/scripts/make_image_fixtures.sh"
        COMMENT "Making the image fixtures with ImageMagick"
        VERBATIM)
    add_custom_target(image_fixtures DEPENDS "${_images_fixtures}/manifest.txt")
    add_dependencies(graphics_tests image_fixtures)

    # Not beside the test program, so that the formats start without it; the tests that want
    # it add its folder with AddDllDirectory and restart the image unit.
    add_library(webp_stub SHARED "${_images_tests}/webp/libwebp_stub.cpp")
    qiro_own_code(webp_stub)
    set_target_properties(webp_stub PROPERTIES OUTPUT_NAME libwebp PREFIX "" RUNTIME_OUTPUT_DIRECTORY
                                               "${CMAKE_BINARY_DIR}/webp-stub")
    target_link_options(webp_stub PRIVATE -Wl,--kill-at)
    add_dependencies(graphics_tests webp_stub)

    # A PNG saved by the image code: well-formed for pngcheck (Debian package pngcheck) and
    # the same pixels for ImageMagick as the file it was loaded from.
    add_test(NAME images_saved_png COMMAND sh "${_images_tests}/scripts/check_saved_png.sh"
                                          "${CMAKE_CURRENT_SOURCE_DIR}/cmake/wine.sh" "$<TARGET_FILE:graphics_tests>"
                                          "${CMAKE_BINARY_DIR}/images-saved")
    set_tests_properties(images_saved_png PROPERTIES FIXTURES_REQUIRED wine ENVIRONMENT "${QIRO_WINE_ENV}")
endif()
