# Camera application: one live-preview tick of the viewfinder per model against its 50 ms period,
# and Capture && Save of a full type 8 frame stage by stage, on a simulated camera reached through
# the registered device component.
if(KMV_GUI)
  list(APPEND KMV_BENCH_SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_kmv2.cpp)
  list(APPEND KMV_BENCH_LIBS kmvappwindows kmvsim)
  # The device I/O component and the bus replacement are found through the build's registry.
  set_property(SOURCE ${CMAKE_CURRENT_LIST_DIR}/bench_kmv2.cpp APPEND PROPERTY COMPILE_DEFINITIONS
               KMV_BENCH_REGISTRY="${KMV_TEST_REGISTRY}")
endif()
