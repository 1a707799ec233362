# Files, devices, events and system messages of the platform layer; the Still Image service
# replacement with its scanner ports over the simulated cameras, and its driver setup tool.
kmv_add_test(test_files LABELS platform SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_files.cpp LIBS kmvplatform)

kmv_add_test(test_sti_service LABELS platform SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_sti_service.cpp
  LIBS kmvsti_headers kmvaspicore kmvsim kmvplatform)
add_dependencies(test_sti_service sti stisetup)
