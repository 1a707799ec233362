# A full capture from a simulated KMV 3K through the whole stack, and its raw read alone.
list(APPEND KMV_BENCH_SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_capture.cpp)
list(APPEND KMV_BENCH_LIBS kmvcamera kmvsim)
# The device I/O component and the bus replacement are found through the build's registry.
set_property(SOURCE ${CMAKE_CURRENT_LIST_DIR}/bench_capture.cpp APPEND PROPERTY COMPILE_DEFINITIONS
             KMV_BENCH_REGISTRY="${KMV_TEST_REGISTRY}")
