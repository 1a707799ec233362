# Fixtures shared by the camera application core's tests (the other fragments link them).
add_library(kmvapptestsupport STATIC ${CMAKE_CURRENT_SOURCE_DIR}/app_test_support.cpp)
target_include_directories(kmvapptestsupport PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(kmvapptestsupport PUBLIC kmvappcore kmvtestsim GTest::gtest)

# kmv_add_app_test(<name> SOURCES ... LIBS ...): a test of the application's core with the
# program's own string tables and the colour-processing files in the program folder.
function(kmv_add_app_test name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  kmv_add_test(${name} LABELS app SOURCES ${A_SOURCES} LIBS ${A_LIBS} kmvapptestsupport)
  kmv_add_resources(${name} ${KMV2_RESOURCE_SCRIPT})
  add_dependencies(${name} kmv2_data)
endfunction()
