# The settings store and the flat-field file.
kmv_add_app_test(test_app_settings SOURCES test_settings_store.cpp test_flat_field.cpp LIBS kmvappsettings)
