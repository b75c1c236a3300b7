# Test executables run under Wine, one ctest entry each.

set(QIRO_WINEPREFIX "${CMAKE_BINARY_DIR}/wineprefix" CACHE PATH "Wine prefix used by the tests")
set(QIRO_TEST_TIMEOUT 900 CACHE STRING "Seconds one test executable may run under Wine")
# What every Wine run of the tests needs: the prefix, the time limit and the build's loader.
# The prefix reaches no host folder but the build folder (as drive Y:).
set(QIRO_WINE_ENV "WINEPREFIX=${QIRO_WINEPREFIX};QIRO_TEST_TIMEOUT=${QIRO_TEST_TIMEOUT};QIRO_ARCH=${QIRO_ARCH};QIRO_HOST_FOLDER=${CMAKE_BINARY_DIR}")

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
set_tests_properties(wine_start PROPERTIES FIXTURES_SETUP wine ENVIRONMENT "${QIRO_WINE_ENV}")
set_tests_properties(wine_stop PROPERTIES FIXTURES_CLEANUP wine ENVIRONMENT "${QIRO_WINE_ENV}")

# qiro_uses_desktop(test...)
# Tests that show windows and type or click into them share the display's one keyboard focus:
# a window another test brings forward takes their keys, so no two of them run at once.
function(qiro_uses_desktop)
    set_property(TEST ${ARGN} APPEND PROPERTY RESOURCE_LOCK desktop)
endfunction()

# qiro_add_test_suite(name dir... LIBS lib... [LAYER n])
# Builds name.exe from every .cpp in the folders plus the shared test main; it passes only on
# GoogleTest's own summary. LAYER 1 starts the graphics modules too, LAYER 2 the UI modules
# after them (0, the default: the base library only).
function(qiro_add_test_suite name)
    cmake_parse_arguments(ARG "" "LAYER" "LIBS" ${ARGN})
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
    add_test(NAME ${name} COMMAND sh "${_wine}" gtest "$<TARGET_FILE:${name}>")
    set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED wine ENVIRONMENT "${QIRO_WINE_ENV}" TIMEOUT 0)
    # Every suite may show windows on the shared display.
    qiro_uses_desktop(${name})
endfunction()
