# The product's own wizard pages live with the product: the product library stands on the
# wizard library, and the program shows the wizard.
if(NOT TARGET setup_wizard OR NOT TARGET setup_product)
    return()
endif()

target_link_libraries(setup_product PUBLIC setup_wizard)
if(TARGET setup_app)
    target_link_libraries(setup_app PUBLIC setup_wizard)
endif()

if(QIRO_BUILD_TESTS AND TARGET wizard_tests)
    # The product pages' tests run over the real product and its add-ons artwork, and the
    # program's wizard run over the engine's test product.
    target_link_libraries(wizard_tests PRIVATE setup_product)
    if(TARGET setup_app)
        target_link_libraries(wizard_tests PRIVATE setup_app)
    endif()
    # They read the uninstall entries that the setup tests write.
    set_property(TEST wizard_tests APPEND PROPERTY RESOURCE_LOCK windows_uninstall_entry)
endif()

if(QIRO_BUILD_TESTS AND TARGET wizard_tests AND TARGET setup)
    # The tests start the program itself to see its wizard.
    add_dependencies(wizard_tests setup)
endif()
