# Test executables run under Wine, one ctest entry each.

set(QIRO_WINEPREFIX "${CMAKE_BINARY_DIR}/wineprefix" CACHE PATH "Wine prefix used by the tests")
# A test program takes several times as long on two busy cores as on a quiet machine (the
# wizard's, under four minutes beside the other tests on six cores, ran past fifteen there):
# the limit only stops one that hangs.
set(QIRO_TEST_TIMEOUT 1800 CACHE STRING "Seconds one test executable may run under Wine")
# What every Wine run of the tests needs: the prefix, the time limit and the build's loader.
# The prefix reaches no host folder but the build folder (as drive Y:).
set(_wine_settings "QIRO_TEST_TIMEOUT=${QIRO_TEST_TIMEOUT};QIRO_ARCH=${QIRO_ARCH};QIRO_HOST_FOLDER=${CMAKE_BINARY_DIR}")
set(QIRO_WINE_ENV "WINEPREFIX=${QIRO_WINEPREFIX};${_wine_settings}")

# GoogleTest from Debian's sources, cross-compiled with the same toolchain.
set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL)

set(_wine "${CMAKE_CURRENT_SOURCE_DIR}/cmake/wine.sh")

# One persistent wineserver for the whole ctest run: without it every test waits for
# Wine's services to let go of the pipes; with it left behind, the caller's pipes stay open.
add_test(NAME wine_start COMMAND sh "${_wine}" start)
add_test(NAME wine_stop COMMAND sh "${_wine}" stop)
# ctest starts the costliest entries first: the shared prefix before all else, then the test
# programs, which wait for each other on the display (see qiro_uses_desktop) and so make the
# longest chain of the run, then the end-to-end scripts beside them.
set_tests_properties(wine_start PROPERTIES FIXTURES_SETUP wine ENVIRONMENT "${QIRO_WINE_ENV}" COST 1000)
set_tests_properties(wine_stop PROPERTIES FIXTURES_CLEANUP wine ENVIRONMENT "${QIRO_WINE_ENV}")

# qiro_uses_desktop(test...)
# Tests that show windows and type or click into them share the display's one keyboard focus:
# a window another test brings forward takes their keys, so no two of them run at once.
function(qiro_uses_desktop)
    set_property(TEST ${ARGN} APPEND PROPERTY RESOURCE_LOCK desktop)
endfunction()

# qiro_add_test_suite(name dir... LIBS lib... [LAYER n] [SHARDS n])
# Builds name.exe from every .cpp in the folders plus the shared test main; it passes only on
# GoogleTest's own summary. LAYER 1 starts the graphics modules too, LAYER 2 the UI modules
# after them, LAYER 3 the setup's own controls after those (0, the default: the base library
# only). SHARDS splits its run into that many entries, name_1 ... name_n, that run side by side.
function(qiro_add_test_suite name)
    cmake_parse_arguments(ARG "" "LAYER;SHARDS" "LIBS" ${ARGN})
    if(NOT ARG_LAYER)
        set(ARG_LAYER 0)
    endif()
    set(_sources "${CMAKE_CURRENT_SOURCE_DIR}/tests/TestMain.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/tests/TestSupport.cpp")
    foreach(_dir IN LISTS ARG_UNPARSED_ARGUMENTS)
        file(GLOB _found CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/${_dir}/*.cpp")
        list(APPEND _sources ${_found})
    endforeach()
    add_executable(${name} ${_sources})
    qiro_own_code(${name})
    target_include_directories(${name} PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/tests")
    target_compile_definitions(${name} PRIVATE QIRO_TEST_LAYER=${ARG_LAYER})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} gtest)
    qiro_precompile(${name} <gtest/gtest.h>)
    # GCC 12 reports out-of-bounds copies inside libstdc++'s own construction of a wide string
    # from a literal (false reports of the kind -Wno-restrict silences), which it keeps quiet
    # about in a system header but not when that header comes from a precompiled one; the
    # tests' long tables of literals meet them. The program's own code keeps the warnings.
    target_compile_options(${name} PRIVATE -Wno-array-bounds -Wno-stringop-overread -Wno-stringop-overflow)
    # The tests' own code runs little and compiles much: at -O1 the test programs take a quarter
    # less compile time than at -O2 (at -O0 their links grow by more than that saves). The code
    # under test is compiled with its own libraries' options.
    target_compile_options(${name} PRIVATE -O1)
    qiro_batch_compile(${name})
    if(ARG_SHARDS)
        # Each entry runs a share of the tests (GoogleTest's own sharding: every n-th test) in a
        # Wine session of its own, with its own prefix and display. The shares run at once and
        # share no registry, files, named objects or keyboard focus with each other or with the
        # other suites, so they need neither the shared prefix nor its locks. The limit leaves
        # room for booting the prefix, which takes minutes on a busy machine.
        math(EXPR _timeout "${QIRO_TEST_TIMEOUT} + 900")
        math(EXPR _last "${ARG_SHARDS} - 1")
        foreach(_index RANGE ${_last})
            math(EXPR _part "${_index} + 1")
            set(_entry ${name}_${_part})
            add_test(NAME ${_entry} COMMAND sh "${_wine}" session gtest "$<TARGET_FILE:${name}>")
            set_tests_properties(${_entry} PROPERTIES TIMEOUT ${_timeout} COST 200
                ENVIRONMENT "WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix-${_entry};${_wine_settings};GTEST_TOTAL_SHARDS=${ARG_SHARDS};GTEST_SHARD_INDEX=${_index}")
        endforeach()
        return()
    endif()
    add_test(NAME ${name} COMMAND sh "${_wine}" gtest "$<TARGET_FILE:${name}>")
    # wine.sh ends a program past QIRO_TEST_TIMEOUT; should it not end, ctest names it soon after.
    math(EXPR _timeout "${QIRO_TEST_TIMEOUT} + 120")
    set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED wine ENVIRONMENT "${QIRO_WINE_ENV}" TIMEOUT ${_timeout}
                                            COST 200)
    # Every suite may show windows on the shared display.
    qiro_uses_desktop(${name})
endfunction()

# ---- The suites and the programs they start ------------------------------------------------

qiro_add_test_suite(base_tests tests/platform tests/base LIBS orb_base)
# The program's own global operator new and delete stay in a unit of their own: beside other
# code GCC inlines them into it and then takes their malloc and free for a mismatch.
set_source_files_properties("${CMAKE_CURRENT_SOURCE_DIR}/tests/platform/FailingAllocation.cpp"
                            PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
qiro_add_test_suite(graphics_tests tests/graphics LIBS orb_graphics LAYER 1)
qiro_add_test_suite(ui_tests tests/ui LIBS orb_ui LAYER 2)
# The longest suite: in shares of their own, it leaves the chain of suites that wait for each
# other on the shared display. Four shares, since a few of its tests take much longer than the
# rest: with three, one share took 367 s of the suite's 775 s on a busy machine; the same tests'
# times add up to 234 s in the longest of four.
qiro_add_test_suite(setup_tests tests/setup LIBS setup_app setup_product setup_core SHARDS 4)
qiro_add_test_suite(wizard_tests tests/wizard LIBS setup_app setup_product setup_wizard LAYER 3)
# The wizard's tests use the setup engine's test product and packages, and the form tests'
# skins and pictures.
target_include_directories(wizard_tests PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/tests/setup"
                                                "${CMAKE_CURRENT_SOURCE_DIR}/tests/ui")
# The wizard's controls find the default skins among the program's resources, as in setup.exe.
target_sources(wizard_tests PRIVATE "${_default_skins_res}")

# Small programs the tests start as child processes, built next to the test executables.
# A name ending in "_gui" makes a window-subsystem program.
qiro_add_programs(_qiro_test_helpers tests/helpers LIBS orb_base CONSOLE)
foreach(_name IN LISTS _qiro_test_helpers)
    if(_name MATCHES "_gui$")
        target_link_options(${_name} PRIVATE -mwindows)
    endif()
    add_dependencies(base_tests ${_name})
endforeach()
target_link_libraries(setup_spawn_child PRIVATE setup_core) # the elevated child of the spawn tests
target_link_libraries(gtest_runner_probe PRIVATE gtest)

# The text importer's e-mail matcher, run over a generated corpus by a script.
add_executable(email_expression_match "${CMAKE_CURRENT_SOURCE_DIR}/tests/graphics/helpers/email_expression_match.cpp")
qiro_own_code(email_expression_match)
target_include_directories(email_expression_match PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/tests")
target_link_libraries(email_expression_match PRIVATE orb_graphics)
target_link_options(email_expression_match PRIVATE -municode)

# The image tests' fixtures, made with ImageMagick at build time, and a stand-in "libwebp.dll"
# that they load at run time: not beside the test program, so that the formats start without
# it; the tests that want it add its folder with AddDllDirectory and restart the image unit.
set(_images_tests "${CMAKE_CURRENT_SOURCE_DIR}/tests/graphics")
set(_images_fixtures "${CMAKE_BINARY_DIR}/image-fixtures")
add_custom_command(
    OUTPUT "${_images_fixtures}/manifest.txt"
    COMMAND sh "${_images_tests}/scripts/make_image_fixtures.sh" "${_images_fixtures}"
    DEPENDS "${_images_tests}/scripts/make_image_fixtures.sh"
    COMMENT "Making the image fixtures with ImageMagick"
    VERBATIM)
add_custom_target(image_fixtures DEPENDS "${_images_fixtures}/manifest.txt")
add_library(webp_stub SHARED "${_images_tests}/webp/libwebp_stub.cpp")
qiro_own_code(webp_stub)
set_target_properties(webp_stub PROPERTIES OUTPUT_NAME libwebp PREFIX "" RUNTIME_OUTPUT_DIRECTORY
                                           "${CMAKE_BINARY_DIR}/webp-stub")
target_link_options(webp_stub PRIVATE -Wl,--kill-at)

# The UI tests carry a light and a dark test skin and the two drag cursors as their own
# resources, generated here and compiled with windres.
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

# What each suite needs built beside it: the demo's programs that the actions call, the
# fixtures, the default skins read from "default-skins", the packed SETUP package read from
# "packages", and the program that the wizard's tests start.
add_dependencies(base_tests zentrix qiro_player qiro_menu32)
add_dependencies(graphics_tests image_fixtures webp_stub email_expression_match)
add_dependencies(ui_tests default_skins)
add_dependencies(setup_tests zentrix qiro_menu32)
add_dependencies(wizard_tests default_skins wizard_packages setup)

# It writes and reads the real uninstall entry of the shared prefix, as scripts below do: never
# at the same time (setup_tests' shares have prefixes of their own).
set_property(TEST wizard_tests APPEND PROPERTY RESOURCE_LOCK windows_uninstall_entry)

# ---- Script tests -----------------------------------------------------------------------------
# Each runs a suite's own test (or a helper) and checks what it wrote with an outside tool.

# qiro_add_script_test(name script args... [DESKTOP] [LOCK resource])
# A shell script of the tests folder under the shared Wine prefix.
function(qiro_add_script_test name script)
    cmake_parse_arguments(ARG "DESKTOP" "LOCK" "" ${ARGN})
    add_test(NAME ${name} COMMAND sh "${CMAKE_CURRENT_SOURCE_DIR}/tests/${script}" ${ARG_UNPARSED_ARGUMENTS})
    set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED wine ENVIRONMENT "${QIRO_WINE_ENV}")
    if(ARG_DESKTOP)
        qiro_uses_desktop(${name})
    endif()
    if(ARG_LOCK)
        set_property(TEST ${name} APPEND PROPERTY RESOURCE_LOCK ${ARG_LOCK})
    endif()
endfunction()

set(_bin "${CMAKE_BINARY_DIR}")
# name | script | arguments after it ... (the suites by their target names)
qiro_add_script_test(wine_gtest_runner setup/scripts/wine_gtest_runner.sh "${_wine}" "$<TARGET_FILE:gtest_runner_probe>")
# The tests' registry query under users of three languages.
qiro_add_script_test(wine_reg_query setup/scripts/wine_reg_query.sh "${_wine}")
# The end-to-end tests' reader of a prefix's registry files against reg, in a prefix of its own.
add_test(NAME wine_registry_files COMMAND sh "${CMAKE_CURRENT_SOURCE_DIR}/tests/setup/scripts/wine_registry_files.sh"
                                         "${_wine}" "${_bin}/registry-files")
set_tests_properties(wine_registry_files PROPERTIES ENVIRONMENT "${QIRO_WINE_ENV}" TIMEOUT 900)
# The same reader over registry files laid out as each loader writes them, for both loaders.
add_test(NAME wine_registry_layouts COMMAND "${QIRO_PYTHON}" "${CMAKE_CURRENT_SOURCE_DIR}/tests/setup/scripts/wine_registry_layouts.py"
                                           "${_bin}/registry-layouts")
# A prefix of its own, started as wine_start does.
add_test(NAME wine_start_output COMMAND sh "${CMAKE_CURRENT_SOURCE_DIR}/tests/setup/scripts/wine_start_output.sh" "${_wine}")
set_tests_properties(wine_start_output PROPERTIES ENVIRONMENT "${QIRO_WINE_ENV}" TIMEOUT 300)
# A drive without room and a folder nobody may write into, made for real (needs root).
qiro_add_script_test(drive_conditions setup/scripts/drive_conditions.sh "${_wine}" "$<TARGET_FILE:setup_tests>"
                     "$<TARGET_FILE:wizard_tests>" DESKTOP LOCK windows_uninstall_entry)
# The package tool against xz and Python, and on hostile packages.
foreach(_script ipk5_roundtrip ipk5_extract_safety)
    qiro_add_script_test(${_script} setup/scripts/${_script}.sh "$<TARGET_FILE:ipk5>" "${QIRO_PACKAGE_KEY}")
endforeach()
# The component stream against an independent Python reader and writer of its layout.
qiro_add_script_test(component_stream_python platform/scripts/component_stream.sh
                     "${_wine}" "$<TARGET_FILE:base_tests>" "${_bin}/component-stream" "${QIRO_PYTHON}")
# The zip writer's sample archive checked by unzip and zipinfo (Debian package unzip).
qiro_add_script_test(zip_unzip platform/scripts/zip_unzip.sh "${_wine}" "$<TARGET_FILE:base_tests>" "${_bin}/zip-unzip")
# The bitmap writer's files checked by ImageMagick.
qiro_add_script_test(bmp_imagemagick platform/scripts/bmp_imagemagick.sh
                     "${_wine}" "$<TARGET_FILE:base_tests>" "${_bin}/bmp-imagemagick")
# The XML writers' sample documents checked by xmllint (Debian package libxml2-utils).
qiro_add_script_test(xmllint_writer base/scripts/xmllint_writer.sh
                     "${_wine}" "$<TARGET_FILE:base_tests>" "${_bin}/xmllint-writer" DESKTOP)
# A shortcut written by the shell functions, read by lnkinfo (Debian package liblnk-utils).
qiro_add_script_test(shell_link_lnkinfo base/scripts/shell_link_lnkinfo.sh "${_wine}" "$<TARGET_FILE:base_tests>" DESKTOP)
# A PNG saved by the image code: well-formed for pngcheck (Debian package pngcheck) and the
# same pixels for ImageMagick as the file it was loaded from.
qiro_add_script_test(images_saved_png graphics/scripts/check_saved_png.sh
                     "${_wine}" "$<TARGET_FILE:graphics_tests>" "${_bin}/images-saved")
# Skin images: their stream format checked against fixtures that an independent Python script
# writes from the format's layout, and what the library saves inflated and compared by it.
qiro_add_script_test(skin_image_fixtures graphics/scripts/skin_image_fixtures.sh
                     "${_wine}" "$<TARGET_FILE:graphics_tests>" "${_bin}/skin-image-fixtures")
# The image list's compressed form data against Python's zlib and the platform's own reader.
qiro_add_script_test(image_list_zlib ui/scripts/image_list_zlib.sh
                     "${_wine}" "$<TARGET_FILE:ui_tests>" "${_bin}/image-list-zlib" "${QIRO_PYTHON}")
# The children of a folder as the shell tree shows them, against the host's find.
qiro_add_script_test(shelltree_children ui/scripts/shelltree_children.sh
                     "${_wine}" "$<TARGET_FILE:ui_tests>" "QIRO.ShellTree.Children" DESKTOP)
# The tree list's column settings against Python's struct module, both ways.
qiro_add_script_test(treelist_settings ui/scripts/treelist_settings.sh
                     "${_wine}" "$<TARGET_FILE:ui_tests>" "${_bin}/treelist-settings" "${QIRO_PYTHON}" DESKTOP)
# The backup archive of an update checked by unzip and zipinfo (Debian package unzip).
qiro_add_script_test(prepare_backup_zip setup/scripts/prepare_backup_zip.sh "${_wine}" "$<TARGET_FILE:setup_tests>" DESKTOP)
# An install and its uninstall read from outside Windows: the files (cmp), "Uninstall.dat"
# (ipk5_package.py with xz), "QIRO.ini", the uninstall entry (wine reg query, 32-bit view)
# and the shortcuts (lnkinfo, Debian package liblnk-utils).
qiro_add_script_test(install_outside_check setup/scripts/install_outside_check.sh
                     "${_wine}" "$<TARGET_FILE:setup_tests>" "${QIRO_PACKAGE_KEY}"
                     DESKTOP LOCK windows_uninstall_entry)

# The house rules' checker names every banned pattern planted in a scratch tree (no Wine).
add_test(NAME check_patterns_planted
         COMMAND "${QIRO_PYTHON}" "${CMAKE_CURRENT_SOURCE_DIR}/tools/checks/test_check_patterns.py")

# The text importer's e-mail matcher against Python's regular expressions over a corpus.
add_test(NAME email_expression_corpus
         COMMAND "${QIRO_PYTHON}" "${CMAKE_CURRENT_SOURCE_DIR}/tests/graphics/scripts/email_expression_corpus.py"
                 "${_wine}" "$<TARGET_FILE:email_expression_match>" "${_bin}/email-corpus")
# The compiled Bidi_Class table against the Unicode data it was made from, for the whole BMP.
add_test(NAME textlayout_bidi_table
         COMMAND "${QIRO_PYTHON}" "${CMAKE_CURRENT_SOURCE_DIR}/tests/graphics/scripts/CheckBidiTable.py"
                 "${_wine}" "$<TARGET_FILE:graphics_tests>" "${QIRO_BIDI_CLASS_FILE}" "${_bin}/bidi-table")
set_tests_properties(email_expression_corpus textlayout_bidi_table PROPERTIES
    FIXTURES_REQUIRED wine ENVIRONMENT "${QIRO_WINE_ENV}")

# The language dialog's default choice under the user's locale. Wine takes the user's UI
# language from LC_ALL (which wins over LANG), so each run starts the UI tests with a locale
# and the language identifier that locale must choose among the test's files.
# name | LC_ALL | LANG | the language chosen
foreach(_entry "ru|ru_RU.UTF-8|ja_JP.UTF-8|1049" "c|C|ru_RU.UTF-8|1033" "ja|ja_JP.UTF-8|ru_RU.UTF-8|1033")
    string(REPLACE "|" ";" _parts "${_entry}")
    list(GET _parts 0 _name)
    list(GET _parts 1 _lc_all)
    list(GET _parts 2 _lang)
    list(GET _parts 3 _expected)
    add_test(NAME dialogs_language_${_name}
             COMMAND sh "${_wine}" gtest "$<TARGET_FILE:ui_tests>" --gtest_also_run_disabled_tests
                     "--gtest_filter=LanguageDialog.DISABLED_SelectDefaultFollowsTheUsersLocale")
    # A skipped test would pass the runner: the run must have checked the choice.
    set_tests_properties(dialogs_language_${_name} PROPERTIES
        FIXTURES_REQUIRED wine
        FAIL_REGULAR_EXPRESSION "SKIPPED"
        ENVIRONMENT "${QIRO_WINE_ENV};LC_ALL=${_lc_all};LANG=${_lang};QIRO_EXPECTED_LANGID=${_expected}")
    qiro_uses_desktop(dialogs_language_${_name})
endforeach()

# ---- Tests without Wine ---------------------------------------------------------------------

# Two runs of the default skins' generator write the same bytes.
add_test(NAME default_skins_deterministic
         COMMAND sh "${CMAKE_CURRENT_SOURCE_DIR}/tests/ui/scripts/default_skins_deterministic.sh"
                 "${QIRO_PYTHON}" "${_default_skins_tools}/make_default_skins.py" "${_bin}/default-skins-deterministic")
# setup.exe carries both skins and both cursors among its resources.
if(CMAKE_OBJDUMP)
    add_test(NAME default_skins_in_setup
             COMMAND sh "${CMAKE_CURRENT_SOURCE_DIR}/tests/ui/scripts/default_skins_in_setup.sh"
                     "${CMAKE_OBJDUMP}" "$<TARGET_FILE:setup>")
endif()
# The package preparation on a small product of its own.
add_test(NAME setup_packages_tool COMMAND sh "${CMAKE_CURRENT_SOURCE_DIR}/tests/e2e/setup_packages_tool.sh")
# The package tool of the other architecture's build writes the same bytes as ours.
set(QIRO_COMPARE_PACKAGE_TOOL "" CACHE FILEPATH "ipk5.exe of the other architecture's build, to compare packages")
if(QIRO_COMPARE_PACKAGE_TOOL)
    add_test(NAME ipk5_same_bytes COMMAND sh "${CMAKE_CURRENT_SOURCE_DIR}/tests/setup/scripts/ipk5_same_bytes.sh"
                                         "${CMAKE_CURRENT_SOURCE_DIR}/tools/ipk5_pack.sh"
                                         "${_wine}" "${QIRO_COMPARE_PACKAGE_TOOL}"
                                         "${_pack_tool}" "${_stage}" "${_bin}/ipk5-same-bytes")
endif()

# ---- End to end ---------------------------------------------------------------------------
# The demo's setup.exe installs, updates and uninstalls in a fresh Wine prefix per chain (made
# by the script; not the shared `wine` fixture, whose persistent wineserver would keep
# `wineserver -w` from returning). NAME SCRIPT ARGUMENTS... each: the silent chains take OS
# LANGUAGE START; the wizard's take THEME LANGUAGE and run on a display of their own, with
# keys and clicks from xdotool, and may also take the display's DPI ("LogPixels"; the
# keyboard install takes only that: keys alone); the display-scale runs take only the DPI;
# the safety and user-files scenarios take SCENARIOS ("all", "K/N" or names) and each makes
# a prefix of its own (they hold files open with the tests' file_lock_holder); the start-up
# scenarios too, on a display of their own (some drive a wizard). The sweep takes CELLS ("all",
# "K/N" or names of its table's cells) and runs several cells at a time, each in a prefix of
# its own (a stopped run on a display of its own).
if(_product_real STREQUAL _demo_real)
    # A chain takes three to six minutes on a quiet machine and two or three times that on a
    # busy one; a part of a split script about as long. The limit only stops one that hangs,
    # well inside the whole run's budget (build.sh), so that ctest names it.
    set(_e2e_timeout 2400)
    set(_e2e_env "QIRO_ARCH=${QIRO_ARCH};QIRO_HOST_FOLDER=${_bin}")
    # The prefix the end-to-end tests copy theirs from: booted once before them, removed after.
    add_test(NAME e2e_template COMMAND sh "${CMAKE_CURRENT_SOURCE_DIR}/tests/e2e/e2e_template.sh" "${_bin}")
    add_test(NAME e2e_template_remove COMMAND sh "${CMAKE_CURRENT_SOURCE_DIR}/tests/e2e/e2e_template.sh" "${_bin}" remove)
    set_tests_properties(e2e_template PROPERTIES FIXTURES_SETUP e2e_template ENVIRONMENT "${_e2e_env}" TIMEOUT 900
                                                 COST 1000)
    set_tests_properties(e2e_template_remove PROPERTIES FIXTURES_CLEANUP e2e_template ENVIRONMENT "${_e2e_env}")
    foreach(_chain "setup_e2e_win7_en;setup_chain;win7;en;direct"
                   "setup_e2e_win10_de;setup_chain;win10;de;elevated"
                   "setup_e2e_repair;setup_repair"
                   "setup_wizard_e2e_light_en;setup_wizard_chain;light;en"
                   "setup_wizard_e2e_dark_ru;setup_wizard_chain;dark;ru"
                   "setup_wizard_e2e_light_en_144;setup_wizard_chain;light;en;144"
                   "setup_wizard_e2e_keyboard;setup_wizard_keyboard;144"
                   "setup_wizard_e2e_small_screen;setup_wizard_small_screen;144"
                   "setup_e2e_display_scale_120;setup_display_scale;120"
                   "setup_e2e_display_scale_144;setup_display_scale;144"
                   "setup_e2e_display_scale_192;setup_display_scale;192")
        list(GET _chain 0 _name)
        list(GET _chain 1 _script)
        set(_chain_args "")
        list(LENGTH _chain _chain_length)
        if(_chain_length GREATER 2)
            list(SUBLIST _chain 2 -1 _chain_args)
        endif()
        add_test(NAME ${_name} COMMAND sh "${CMAKE_CURRENT_SOURCE_DIR}/tests/e2e/${_script}.sh"
                                       "${_bin}" "${QIRO_PACKAGE_KEY}" ${_name} ${_chain_args})
        set_tests_properties(${_name} PROPERTIES TIMEOUT ${_e2e_timeout} ENVIRONMENT "${_e2e_env}"
                                                 FIXTURES_REQUIRED e2e_template)
    endforeach()
    # The scripts of independent scenarios (the sweep: of cells), each split into PARTS entries
    # that run side by side: part K runs every PARTS-th scenario of the script from the K-th
    # on, so that one added to a script runs without being named here. The sweep's parts run
    # CELLS cells at a time each, and take as many of ctest's slots.
    # name | script | PARTS | CELLS
    foreach(_split "setup_e2e_safety;setup_safety;4;1"
                   "setup_e2e_user_files;setup_user_files;2;1"
                   "setup_e2e_startup;setup_startup;3;1"
                   "setup_e2e_sweep;setup_sweep;3;2")
        list(GET _split 0 _name)
        list(GET _split 1 _script)
        list(GET _split 2 _parts)
        list(GET _split 3 _cells)
        foreach(_part RANGE 1 ${_parts})
            add_test(NAME ${_name}_${_part} COMMAND sh "${CMAKE_CURRENT_SOURCE_DIR}/tests/e2e/${_script}.sh"
                                                    "${_bin}" "${QIRO_PACKAGE_KEY}" ${_name}_${_part} "${_part}/${_parts}")
            set_tests_properties(${_name}_${_part} PROPERTIES TIMEOUT ${_e2e_timeout} PROCESSORS ${_cells} COST 100
                ENVIRONMENT "${_e2e_env};QIRO_PARALLEL=${_cells}" FIXTURES_REQUIRED e2e_template)
        endforeach()
    endforeach()
endif()
