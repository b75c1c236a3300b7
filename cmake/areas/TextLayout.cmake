# The text layout: its Bidi_Class table is generated from Debian's unicode-data at build time,
# and a script checks the compiled table against the same file for the whole BMP.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(QIRO_BIDI_CLASS_FILE "/usr/share/unicode/extracted/DerivedBidiClass.txt" CACHE FILEPATH
    "DerivedBidiClass.txt of the Unicode Character Database (Debian package unicode-data)")
set(_bidi_generator "${CMAKE_CURRENT_SOURCE_DIR}/tools/textlayout/GenerateBidiTable.py")
set(_bidi_table "${CMAKE_BINARY_DIR}/generated/ORB.Graphics.TextLayout.BidiTable.cpp")
add_custom_command(
    OUTPUT "${_bidi_table}"
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${CMAKE_BINARY_DIR}/generated"
    COMMAND Python3::Interpreter "${_bidi_generator}" "${QIRO_BIDI_CLASS_FILE}" "${_bidi_table}"
    DEPENDS "${_bidi_generator}" "${QIRO_BIDI_CLASS_FILE}"
    COMMENT "Generating the Bidi_Class table"
    VERBATIM)
target_sources(orb_graphics PRIVATE "${_bidi_table}")

if(TARGET graphics_tests)
    add_test(NAME textlayout_bidi_table
             COMMAND Python3::Interpreter "${CMAKE_CURRENT_SOURCE_DIR}/tests/graphics/scripts/CheckBidiTable.py"
                     "${CMAKE_CURRENT_SOURCE_DIR}/cmake/wine.sh" "$<TARGET_FILE:graphics_tests>"
                     "${QIRO_BIDI_CLASS_FILE}" "${CMAKE_BINARY_DIR}/bidi-table")
    set_tests_properties(textlayout_bidi_table PROPERTIES FIXTURES_REQUIRED wine ENVIRONMENT "${QIRO_WINE_ENV}")
endif()

if(TARGET textlayout_bench)
    target_link_libraries(textlayout_bench PRIVATE orb_graphics)
endif()
