# The setup wizard: its form and pages (library setup_wizard) and its tests.
if(NOT TARGET orb_ui OR NOT TARGET setup_core)
    return()
endif()

# The resources load the wizard's artwork as library images.
target_link_libraries(setup_core PUBLIC orb_graphics)

qiro_add_library(setup_wizard setup/wizard)
target_link_libraries(setup_wizard PUBLIC orb_ui setup_core)

# The artwork is drawn and packed with the SETUP package by the main build.
if(TARGET setup AND DEFINED _stage)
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
