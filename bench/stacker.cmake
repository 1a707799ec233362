# Tintpile's composite of three 4000 x 3000 16-bit sources beside ImageMagick's -combine, each a
# whole process: the benchmark starts stacker_composite (a driver that calls the composite builder
# as the dialog does) and convert on the same files.
if(TARGET tintpilecore)
  add_executable(stacker_composite ${CMAKE_CURRENT_LIST_DIR}/bench_stacker.cpp)
  target_compile_definitions(stacker_composite PRIVATE KMV_STACKER_DRIVER=1)
  target_link_libraries(stacker_composite PRIVATE tintpilecore)
  list(APPEND KMV_BENCH_SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_stacker.cpp)
  list(APPEND KMV_BENCH_LIBS tintpilecore)
  # The benchmark binary is made after the fragments are read: the dependency waits for it.
  cmake_language(DEFER CALL add_dependencies bench_kmv stacker_composite)
endif()
