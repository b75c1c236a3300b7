# The default skins: drawn and written by a generator at build time, linked into setup.exe
# as resources, and read by the UI tests from the build folder.
find_program(QIRO_PYTHON NAMES python3 REQUIRED)
set(_default_skins_tools "${CMAKE_CURRENT_SOURCE_DIR}/tools/skins")
set(_default_skins_out "${CMAKE_BINARY_DIR}/default-skins")
set(_default_skins_files
    "${_default_skins_out}/ORBDEFAULTSKIN.bin" "${_default_skins_out}/ORBDEFAULTSKIN_DARK.bin"
    "${_default_skins_out}/CR_DRAGLINK.cur" "${_default_skins_out}/CR_DRAGREMOVE.cur")
file(GLOB _default_skins_sources CONFIGURE_DEPENDS "${_default_skins_tools}/*.py")
add_custom_command(
    OUTPUT ${_default_skins_files}
    COMMAND "${QIRO_PYTHON}" -B "${_default_skins_tools}/make_default_skins.py" "${_default_skins_out}"
    DEPENDS ${_default_skins_sources}
    COMMENT "Drawing the default skins"
    VERBATIM)
add_custom_target(default_skins DEPENDS ${_default_skins_files})

if(TARGET setup)
    set(_default_skins_rc "${CMAKE_CURRENT_SOURCE_DIR}/setup/default_skins.rc")
    set(_default_skins_res "${CMAKE_BINARY_DIR}/default_skins.res.o")
    add_custom_command(
        OUTPUT "${_default_skins_res}"
        COMMAND "${CMAKE_RC_COMPILER}" -O coff -I "${_default_skins_out}" "${_default_skins_rc}" -o "${_default_skins_res}"
        DEPENDS "${_default_skins_rc}" ${_default_skins_files}
        COMMENT "Compiling the default skins of setup.exe"
        VERBATIM)
    set_source_files_properties("${_default_skins_res}" PROPERTIES EXTERNAL_OBJECT TRUE GENERATED TRUE)
    target_sources(setup PRIVATE "${_default_skins_res}")
endif()

if(QIRO_BUILD_TESTS AND TARGET ui_tests)
    # The tests find the skins in "default-skins" beside the test program.
    add_dependencies(ui_tests default_skins)
    # Two runs of the generator write the same bytes.
    add_test(NAME default_skins_deterministic
             COMMAND sh "${CMAKE_CURRENT_SOURCE_DIR}/tests/ui/scripts/default_skins_deterministic.sh"
                     "${QIRO_PYTHON}" "${_default_skins_tools}/make_default_skins.py"
                     "${CMAKE_BINARY_DIR}/default-skins-deterministic")
endif()

# setup.exe carries both skins and both cursors among its resources.
if(QIRO_BUILD_TESTS AND TARGET setup AND CMAKE_OBJDUMP)
    add_test(NAME default_skins_in_setup
             COMMAND sh "${CMAKE_CURRENT_SOURCE_DIR}/tests/ui/scripts/default_skins_in_setup.sh"
                     "${CMAKE_OBJDUMP}" "$<TARGET_FILE:setup>")
endif()
