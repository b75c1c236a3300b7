# Helpers shared by every target we write ourselves.

# Strict warnings on our own code only; third-party sources (GoogleTest, the LZMA SDK)
# are built with their own flags.
# -Wrestrict is off: GCC 12 reports false overlaps inside libstdc++'s own string
# assignment (GCC bug 105329), which would fail any code that assigns a literal.
function(qiro_own_code target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Werror -Wno-restrict)
endfunction()

# A static library made of every .cpp in a folder; the folder is its public include path.
function(qiro_add_library name dir)
    file(GLOB _sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp")
    add_library(${name} STATIC ${_sources})
    target_include_directories(${name} PUBLIC "${CMAKE_CURRENT_SOURCE_DIR}/${dir}")
    qiro_own_code(${name})
endfunction()
