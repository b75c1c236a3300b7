# The dialogs' area: the language dialog's default choice under the user's locale. Wine takes
# the user's UI language from LC_ALL (which wins over LANG), so each run starts the UI tests
# with a locale and the language identifier that locale must choose among the test's files.
if(QIRO_BUILD_TESTS AND TARGET ui_tests)
    # name | LC_ALL | LANG | the language chosen
    set(_dialogs_locales
        "ru|ru_RU.UTF-8|ja_JP.UTF-8|1049"
        "c|C|ru_RU.UTF-8|1033"
        "ja|ja_JP.UTF-8|ru_RU.UTF-8|1033")
    foreach(_entry IN LISTS _dialogs_locales)
        string(REPLACE "|" ";" _parts "${_entry}")
        list(GET _parts 0 _name)
        list(GET _parts 1 _lc_all)
        list(GET _parts 2 _lang)
        list(GET _parts 3 _expected)
        add_test(NAME dialogs_language_${_name}
                 COMMAND sh "${CMAKE_CURRENT_SOURCE_DIR}/cmake/wine.sh" gtest "$<TARGET_FILE:ui_tests>"
                         --gtest_also_run_disabled_tests
                         "--gtest_filter=LanguageDialog.DISABLED_SelectDefaultFollowsTheUsersLocale")
        # A skipped test would pass the runner: the run must have checked the choice.
        set_tests_properties(dialogs_language_${_name} PROPERTIES
            FIXTURES_REQUIRED wine
            FAIL_REGULAR_EXPRESSION "SKIPPED"
            ENVIRONMENT "${QIRO_WINE_ENV};LC_ALL=${_lc_all};LANG=${_lang};QIRO_EXPECTED_LANGID=${_expected}")
        qiro_uses_desktop(dialogs_language_${_name})
    endforeach()
endif()
