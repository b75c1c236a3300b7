# The text importer's e-mail matcher checked against Python's regular expressions over a
# generated corpus: a small program runs the matcher, the script compares.
if(QIRO_BUILD_TESTS AND TARGET orb_graphics)
    add_executable(email_expression_match "${CMAKE_CURRENT_SOURCE_DIR}/tests/graphics/helpers/email_expression_match.cpp")
    qiro_own_code(email_expression_match)
    target_include_directories(email_expression_match PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/tests")
    target_link_libraries(email_expression_match PRIVATE orb_graphics)
    target_link_options(email_expression_match PRIVATE -municode)
    if(TARGET graphics_tests)
        add_dependencies(graphics_tests email_expression_match)
    endif()
    find_program(QIRO_PYTHON NAMES python3 REQUIRED)
    add_test(NAME email_expression_corpus
             COMMAND "${QIRO_PYTHON}" "${CMAKE_CURRENT_SOURCE_DIR}/tests/graphics/scripts/email_expression_corpus.py"
                     "${CMAKE_CURRENT_SOURCE_DIR}/cmake/wine.sh" "$<TARGET_FILE:email_expression_match>"
                     "${CMAKE_BINARY_DIR}/email-corpus")
    set_tests_properties(email_expression_corpus PROPERTIES FIXTURES_REQUIRED wine ENVIRONMENT "${QIRO_WINE_ENV}")
endif()
