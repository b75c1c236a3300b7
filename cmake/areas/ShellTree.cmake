# The shell tree view's area.

# The children of a folder as the tree shows them, against the host's find.
if(QIRO_BUILD_TESTS AND TARGET ui_tests)
    add_test(NAME shelltree_children
             COMMAND sh "${CMAKE_CURRENT_SOURCE_DIR}/tests/ui/scripts/shelltree_children.sh"
                     "${CMAKE_CURRENT_SOURCE_DIR}/cmake/wine.sh" "$<TARGET_FILE:ui_tests>"
                     "QIRO.ShellTree.Children")
    set_tests_properties(shelltree_children PROPERTIES
        FIXTURES_REQUIRED wine
        ENVIRONMENT "${QIRO_WINE_ENV}")
    qiro_uses_desktop(shelltree_children)
endif()
