# The tree list's benchmark builds, sorts and paints a tree list: it needs the UI library and,
# as every program of it, the default skins among its resources.
if(TARGET treelist_bench AND TARGET orb_ui)
    target_link_libraries(treelist_bench PRIVATE orb_ui)
    if(DEFINED _default_skins_res)
        target_sources(treelist_bench PRIVATE "${_default_skins_res}")
    endif()
endif()
