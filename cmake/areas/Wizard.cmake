# The setup wizard: its form and pages (library setup_wizard), the artwork of its header and
# full-screen pages (drawn at build time and packed into the SETUP package with the rest of
# resources/), and its tests.
if(NOT TARGET orb_ui OR NOT TARGET setup_core)
    return()
endif()

# The resources load the wizard's artwork as library images.
target_link_libraries(setup_core PUBLIC orb_graphics)

qiro_add_library(setup_wizard setup/wizard)
target_link_libraries(setup_wizard PUBLIC orb_ui setup_core)

find_program(QIRO_PYTHON NAMES python3 REQUIRED)
set(_wizard_art_tool "${CMAKE_CURRENT_SOURCE_DIR}/tools/wizard/make_wizard_art.py")
set(_wizard_art_dir "${CMAKE_BINARY_DIR}/wizard-art")
set(_wizard_art)
foreach(_name header.png header_dark.png wizard_light.png wizard_dark.png)
    list(APPEND _wizard_art "${_wizard_art_dir}/${_name}")
endforeach()
add_custom_command(
    OUTPUT ${_wizard_art}
    COMMAND "${QIRO_PYTHON}" -B "${_wizard_art_tool}" "${_wizard_art_dir}"
    DEPENDS "${_wizard_art_tool}" "${CMAKE_CURRENT_SOURCE_DIR}/tools/skins/raster.py"
    COMMENT "Drawing the wizard's artwork"
    VERBATIM)
add_custom_target(wizard_art DEPENDS ${_wizard_art})

# The SETUP package is staged from resources/ and packed by the main build; the artwork joins
# the staged folder afterwards and the package is packed again with it.
if(TARGET setup AND DEFINED _stage AND DEFINED _pack)
    add_custom_command(
        OUTPUT "${_stage}/setup.ipk5" APPEND
        COMMAND "${CMAKE_COMMAND}" -E copy ${_wizard_art} "${_stage}/setup"
        COMMAND ${_pack} "${_stage}/setup.ipk5" "${_stage}/setup"
        DEPENDS ${_wizard_art})
    add_custom_target(wizard_packages DEPENDS "${_stage}/setup.ipk5")
endif()

if(QIRO_BUILD_TESTS)
    qiro_add_test_suite(wizard_tests tests/wizard LIBS setup_wizard LAYER 2)
    # The setup engine's test product and packages, and the form tests' skins and pictures.
    target_include_directories(wizard_tests PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/tests/setup"
                                                    "${CMAKE_CURRENT_SOURCE_DIR}/tests/ui")
    add_dependencies(wizard_tests default_skins)
    if(TARGET wizard_packages)
        # The tests read the packed SETUP package from packages/ beside them.
        add_dependencies(wizard_tests wizard_packages)
    endif()
endif()
