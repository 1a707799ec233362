# The TIFF writer, checked with libtiff's tools and ImageMagick. The tool helpers are shared with
# the colour stacking tool's tests.
add_library(kmvtifftesttools STATIC ${CMAKE_CURRENT_SOURCE_DIR}/tiff_test_tools.cpp)
target_include_directories(kmvtifftesttools PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(kmvtifftesttools PUBLIC kmvtestsupport)

kmv_add_test(test_tiff_writer LABELS app SOURCES test_tiff_writer.cpp LIBS kmvtiffwriter kmvtifftesttools)
