# romload_2K's windows under Xvfb, with the message boxes scripted; the program itself is started
# as the second instance.
kmv_add_test(test_romload_dialog LABELS firmware GUI SOURCES test_romload_dialog.cpp
             LIBS romloadui romloadtestsupport kmvwxtestmain)
if(TARGET test_romload_dialog)
  romload_add_resources(test_romload_dialog 2K)
  add_dependencies(test_romload_dialog romload_2K)
endif()
