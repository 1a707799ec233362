# Tintpile's windows under Xvfb, with file dialogs and message boxes scripted and a registry store
# of each test's own.
kmv_add_test(test_tintpile_dialog LABELS stacker GUI SOURCES test_tintpile_dialog.cpp
             LIBS tintpileui kmvstackerfixtures kmvtifftesttools kmvwxtestmain)
if(TARGET test_tintpile_dialog)
  kmv_add_resources(test_tintpile_dialog ${CMAKE_SOURCE_DIR}/resources/stacker/Tintpile.rc)
  add_dependencies(test_tintpile_dialog TPRCV01)
endif()
