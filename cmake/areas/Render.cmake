# The render's benchmark draws through the graphics library.
if(TARGET render_cache_bench AND TARGET orb_graphics)
    target_link_libraries(render_cache_bench PRIVATE orb_graphics)
endif()
