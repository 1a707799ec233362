# Modules, COM, global memory, clock and version: tests and their fixture modules.
set(KMV_MODULE_FIXTURES ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/modules)
kmv_add_module(KmvFixtureOrdinals SOURCES ${KMV_MODULE_FIXTURES}/ordinals.cpp LIBS kmvplatform)
kmv_add_module(KmvFixtureServer SOURCES ${KMV_MODULE_FIXTURES}/server.cpp LIBS kmvplatform)

kmv_add_test(test_module LABELS platform SOURCES test_module.cpp LIBS kmvplatform ${CMAKE_DL_LIBS})
target_include_directories(test_module PRIVATE ${CMAKE_SOURCE_DIR}/platform/src)
add_dependencies(test_module KmvFixtureOrdinals)

kmv_add_test(test_com LABELS platform SOURCES test_com.cpp LIBS kmvplatform)
target_include_directories(test_com PRIVATE ${CMAKE_SOURCE_DIR}/platform/src ${KMV_MODULE_FIXTURES})
add_dependencies(test_com KmvFixtureServer KmvFixtureOrdinals regsvr)

kmv_add_test(test_boundary LABELS platform SOURCES test_boundary.cpp LIBS kmvplatform)
kmv_add_test(test_globalmem LABELS platform SOURCES test_globalmem.cpp LIBS kmvplatform)
kmv_add_test(test_clock LABELS platform SOURCES test_clock.cpp LIBS kmvplatform)
kmv_add_test(test_osversion LABELS platform SOURCES test_osversion.cpp LIBS kmvplatform)
