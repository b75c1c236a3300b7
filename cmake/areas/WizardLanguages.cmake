# The language choice: its dialog lives with the wizard's windows, and the program's start-up
# asks it for the run's language, so the program's library links the wizard's.
if(TARGET setup_app AND TARGET setup_wizard)
    target_link_libraries(setup_app PUBLIC setup_wizard)
endif()
