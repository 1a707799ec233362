# INI files, registry store, places and text conversions of the platform layer.
kmv_add_test(test_profile LABELS platform SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_profile.cpp LIBS kmvplatform)
kmv_add_test(test_registry LABELS platform SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_registry.cpp LIBS kmvplatform)
target_include_directories(test_registry PRIVATE ${CMAKE_SOURCE_DIR}/platform/src)
kmv_add_test(test_paths LABELS platform SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_paths.cpp LIBS kmvplatform)
kmv_add_test(test_text LABELS platform SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_text.cpp LIBS kmvplatform kmvtestsupport)
kmv_add_test(test_atomic_file LABELS platform SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_atomic_file.cpp LIBS kmvplatform)
