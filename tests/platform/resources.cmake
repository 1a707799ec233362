# Resources: the resource compiler (kmvrc), resource tables and the current resource module,
# version information, and the message-box seam with its wxWidgets implementation.
set(KMV_RES_FIXTURES ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/resources)

# Fixture modules live in the program folder, where LoadLibraryA finds them by name.
kmv_add_module(KmvTestResJa)
kmv_add_resources(KmvTestResJa ${KMV_RES_FIXTURES}/reslib_ja.rc MODULE INCLUDES ${KMV_RES_FIXTURES}/include)
kmv_add_module(KmvTestVersion)
kmv_add_resources(KmvTestVersion ${KMV_RES_FIXTURES}/version_module.rc MODULE)
kmv_add_module(KmvTestNoRes SOURCES ${KMV_RES_FIXTURES}/no_resources.cpp LIBS kmvplatform)
set(KMV_RES_FIXTURE_MODULES KmvTestResJa KmvTestVersion KmvTestNoRes)

# Every test program below carries the fixture program's own tables.
function(kmv_add_resource_fixture target)
  kmv_add_resources(${target} ${KMV_RES_FIXTURES}/program.rc INCLUDES ${KMV_RES_FIXTURES}/include)
  target_include_directories(${target} PRIVATE ${KMV_RES_FIXTURES} ${KMV_RES_FIXTURES}/include)
  target_compile_definitions(${target} PRIVATE KMV_RES_FIXTURES="${KMV_RES_FIXTURES}")
  add_dependencies(${target} ${KMV_RES_FIXTURE_MODULES})
endfunction()

kmv_add_test(test_rc LABELS platform tools SOURCES test_rc.cpp)
target_compile_definitions(test_rc PRIVATE KMV_RES_FIXTURES="${KMV_RES_FIXTURES}")
add_dependencies(test_rc kmvrc)

kmv_add_test(test_resources LABELS platform SOURCES test_rc_tables.cpp test_resources.cpp LIBS kmvplatform)
kmv_add_resource_fixture(test_resources)

kmv_add_test(test_version LABELS platform SOURCES test_version.cpp LIBS kmvplatform ${CMAKE_DL_LIBS})
kmv_add_resource_fixture(test_version)

kmv_add_test(test_msgbox LABELS platform SOURCES test_msgbox.cpp LIBS kmvplatform)
kmv_add_resource_fixture(test_msgbox)

kmv_add_test(test_wx_modal_ui LABELS platform GUI SOURCES test_wx_modal_ui.cpp LIBS kmvplatformwx)
