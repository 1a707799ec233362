# The wnaspi32 replacement: request blocks over the simulated bus, and the SG_IO backend with a
# replaced ioctl.
kmv_add_test(test_aspi LABELS platform
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/test_aspi_core.cpp ${CMAKE_CURRENT_SOURCE_DIR}/test_aspi_sg.cpp
  LIBS kmvaspicore kmvsim)
