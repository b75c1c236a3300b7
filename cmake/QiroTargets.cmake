# Helpers shared by every target we write ourselves.

# Strict warnings on our own code only; third-party sources (GoogleTest, the LZMA SDK)
# are built with their own flags.
# -Wrestrict is off: GCC 12 reports false overlaps inside libstdc++'s own string
# assignment (GCC bug 105329), which would fail any code that assigns a literal.
function(qiro_own_code target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Werror -Wno-restrict)
endfunction()

# The system and standard headers nearly every file includes, parsed once for a target instead
# of once for each file (headers given add to them): that parse was half of the compile time.
# A file compiled with other options than its target's (qiro_own_options) takes no part.
set(QIRO_COMMON_HEADERS <algorithm> <cstdint> <cstring> <functional> <memory> <string> <vector> <windows.h>)
function(qiro_precompile target)
    target_precompile_headers(${target} PRIVATE ${QIRO_COMMON_HEADERS} ${ARGN})
endfunction()

# Compile options of their own for some files of a target (a list, as COMPILE_OPTIONS takes it).
function(qiro_own_options options)
    set_source_files_properties(${ARGN} PROPERTIES COMPILE_OPTIONS "${options}" SKIP_PRECOMPILE_HEADERS ON)
endfunction()

# The files of a target compile in batches, each batch one unit that #includes its files:
# most of a small file's compile time goes to loading the headers it shares with the others.
# A name of a file's own (in an anonymous namespace) must then differ from every other file's
# of the target; GCC also warns when such a type sits in a class of another file.
set(QIRO_UNITY_BATCH 8 CACHE STRING "Files compiled as one unit (0: a whole target at once)")
function(qiro_batch_compile target)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${QIRO_UNITY_BATCH})
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
endfunction()

# A static library made of every .cpp in a folder; the folder is its public include path.
function(qiro_add_library name dir)
    file(GLOB _sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp")
    add_library(${name} STATIC ${_sources})
    target_include_directories(${name} PUBLIC "${CMAKE_CURRENT_SOURCE_DIR}/${dir}")
    qiro_own_code(${name})
    qiro_precompile(${name})
    qiro_batch_compile(${name})
endfunction()

# One program for each .cpp in a folder, named after its file and linked to the libraries
# given; out_names receives the program names.
#     qiro_add_programs(names tools LIBS setup_core CONSOLE)
# CONSOLE: console programs with a wide main (-municode).
function(qiro_add_programs out_names dir)
    cmake_parse_arguments(ARG "CONSOLE" "" "LIBS" ${ARGN})
    file(GLOB _sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp")
    set(_names "")
    foreach(_source IN LISTS _sources)
        get_filename_component(_name "${_source}" NAME_WE)
        add_executable(${_name} "${_source}")
        qiro_own_code(${_name})
        target_link_libraries(${_name} PRIVATE ${ARG_LIBS})
        if(ARG_CONSOLE)
            target_link_options(${_name} PRIVATE -municode)
        endif()
        list(APPEND _names ${_name})
    endforeach()
    set(${out_names} ${_names} PARENT_SCOPE)
endfunction()
