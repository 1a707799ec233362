# The window layer for the camera application's windows (platform/wx): frames with menus,
# accelerators, child panels, controls, timers, modeless windows, the tracker. GUI tests, under
# Xvfb.
if(KMV_GUI)
  kmv_add_test(test_wx_layer LABELS platform GUI
               SOURCES test_wx_frame.cpp test_wx_controls.cpp test_wx_modeless.cpp test_wx_tracker.cpp test_wx_input.cpp test_wx_toolbar.cpp test_wx_canvas.cpp test_wx_print.cpp test_wx_sheet.cpp test_wx_multisave.cpp test_wx_thumbnails.cpp
               LIBS kmvplatformwx kmvwxtestmain)
  kmv_add_resources(test_wx_layer ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/wx/layer.rc)
  target_include_directories(test_wx_layer PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/wx)
endif()
