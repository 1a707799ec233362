# The TIFF writer beside libtiff, both writing the camera's 48-bit picture.
find_package(TIFF QUIET)
if(TIFF_FOUND AND TARGET kmvtiffwriter)
  list(APPEND KMV_BENCH_SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_tiff.cpp)
  list(APPEND KMV_BENCH_LIBS kmvtiffwriter TIFF::TIFF)
endif()
