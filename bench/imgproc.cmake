# ipRxt conversion, beside OpenCV and a memcpy floor.
list(APPEND KMV_BENCH_SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_imgproc.cpp)
list(APPEND KMV_BENCH_LIBS ipRxtObjects)
