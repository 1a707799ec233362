# Camera library: full demosaic beside OpenCV's Bayer demosaic and a memcpy floor, the preview
# demosaic, flat-field application and averaging.
list(APPEND KMV_BENCH_SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_camera.cpp)
list(APPEND KMV_BENCH_LIBS kmvcamera)
