# Skin resources: the UI test program carries a light and a dark test skin and the two drag
# cursors as its own resources, generated here and compiled with windres.
if(QIRO_BUILD_TESTS AND TARGET ui_tests)
    find_program(QIRO_PYTHON NAMES python3 REQUIRED)
    set(_skins_src "${CMAKE_CURRENT_SOURCE_DIR}/tests/ui/skins")
    set(_skins_out "${CMAKE_BINARY_DIR}/ui-test-skins")
    set(_skins_res "${_skins_out}/ui_tests.res.o")
    add_custom_command(
        OUTPUT "${_skins_res}"
        COMMAND "${CMAKE_COMMAND}" -E make_directory "${_skins_out}"
        COMMAND "${QIRO_PYTHON}" -B "${_skins_src}/make_test_skins.py" "${_skins_out}"
        COMMAND "${CMAKE_RC_COMPILER}" -O coff -I "${_skins_out}" "${_skins_src}/ui_tests.rc" -o "${_skins_res}"
        DEPENDS "${_skins_src}/make_test_skins.py" "${_skins_src}/ui_tests.rc"
                "${CMAKE_CURRENT_SOURCE_DIR}/tools/skins/tpf0.py"
        COMMENT "Compiling the test skins of ui_tests"
        VERBATIM)
    set_source_files_properties("${_skins_res}" PROPERTIES EXTERNAL_OBJECT TRUE GENERATED TRUE)
    target_sources(ui_tests PRIVATE "${_skins_res}")
endif()
