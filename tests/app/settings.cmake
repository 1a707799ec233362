# The settings store, the flat-field file and the named settings sets.
kmv_add_app_test(test_app_settings SOURCES test_settings_store.cpp test_flat_field.cpp test_settings_sets.cpp
                 LIBS kmvappsettings)
# Every writer of the application on a full disk and killed midway.
kmv_add_app_test(test_app_writer_faults SOURCES test_writer_faults.cpp
                 LIBS kmvappsettings kmvappcalibration kmvappimagetools)
if(TARGET ZrJpg)
  add_dependencies(test_app_writer_faults ZrJpg)
endif()
