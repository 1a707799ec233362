# The camera application's windows under Xvfb on simulated cameras: the program's start and end,
# the control panel, the viewfinders and the focus tool, the capture paths, the About box.
if(KMV_GUI)
  kmv_add_test(test_app_windows LABELS app GUI
               SOURCES test_kmv2_start.cpp test_control_panel.cpp test_viewfinders.cpp test_capture_paths.cpp
                       test_settings_dialogs.cpp test_preferences.cpp
                       test_calibrations.cpp test_gallery.cpp test_help.cpp
               LIBS kmvappwindows kmvapptestsupport kmvtifftesttools kmvwxtestmain)
  if(TARGET test_app_windows)
    kmv_add_resources(test_app_windows ${KMV2_RESOURCE_SCRIPT})
    add_dependencies(test_app_windows kmv2_data ipRxt EKMVV10 kmvsim-button)
    if(TARGET ZrJpg)
      add_dependencies(test_app_windows ZrJpg)
    endif()
  endif()
endif()
# The Enhance window with its zoom viewer, the Histogram window, printing, on simulated cameras.
if(KMV_GUI)
  kmv_add_test(test_app_enhance_windows LABELS app GUI SOURCES test_enhance_window.cpp
               LIBS kmvappwindows kmvapptestsupport kmvwxtestmain)
  if(TARGET test_app_enhance_windows)
    kmv_add_resources(test_app_enhance_windows ${KMV2_RESOURCE_SCRIPT})
    add_dependencies(test_app_enhance_windows kmv2_data ipRxt)
  endif()
endif()
