# Camera library: the live preview's conversion of one frame of each model (the viewfinder asks
# for one every 50 ms) and the line conversion of the earlier models' captures.
list(APPEND KMV_BENCH_SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_preview.cpp)
list(APPEND KMV_BENCH_LIBS kmvcamera)
