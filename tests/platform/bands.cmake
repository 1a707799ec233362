# Row bands over the pool of threads of the image kernels.
kmv_add_test(test_bands LABELS platform SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_bands.cpp LIBS kmvbands)
