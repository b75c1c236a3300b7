# The benchmark of the blend modes and the stack blur draws on the graphics library.
if(TARGET graphics_bench AND TARGET orb_graphics)
    target_link_libraries(graphics_bench PRIVATE orb_graphics)
endif()
