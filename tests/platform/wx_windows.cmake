# The shared window pieces (platform/wx): dialogs from templates, data exchange, file dialogs,
# help, DIB images, the application profile. GUI tests, under Xvfb.
if(KMV_GUI)
  # main() and the modal-dialog driver of every GUI test (also the stacking tool's).
  add_library(kmvwxtestmain STATIC ${CMAKE_CURRENT_SOURCE_DIR}/test_wx_main.cpp)
  target_include_directories(kmvwxtestmain PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(kmvwxtestmain PUBLIC kmvplatformwx kmvtestsupport GTest::gtest)

  set(KMV_WX_FIXTURES ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/wx)
  kmv_add_module(KmvTestWxJa)
  kmv_add_resources(KmvTestWxJa ${KMV_WX_FIXTURES}/windows_ja.rc MODULE)

  kmv_add_test(test_wx_windows LABELS platform GUI
               SOURCES test_wx_template_dialog.cpp test_wx_dib.cpp test_wx_help.cpp
               LIBS kmvplatformwx kmvwxtestmain)
  kmv_add_resources(test_wx_windows ${KMV_WX_FIXTURES}/windows.rc)
  target_include_directories(test_wx_windows PRIVATE ${KMV_WX_FIXTURES})
  add_dependencies(test_wx_windows KmvTestWxJa)
endif()
