# Helpers shared by every folder of the build.

# Programs and modules find each other and the platform library in their own folder.
set(CMAKE_BUILD_RPATH "\$ORIGIN")
set(CMAKE_INSTALL_RPATH "\$ORIGIN")

# kmv_optimise_sources(<file>...)
# The image kernels: built at -O3 in every build type but Debug, so that the build users run (the
# default RelWithDebInfo) is the fast one.
function(kmv_optimise_sources)
  set_source_files_properties(${ARGN} DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} PROPERTIES COMPILE_OPTIONS
                              "$<$<NOT:$<CONFIG:Debug>>:-O3>")
endfunction()

# Programs, modules, shared libraries and data files declared here join the install (cmake/KmvInstall.cmake) by
# themselves, unless they belong to the tests (tests/CMakeLists.txt sets KMV_TEST_TREE).
function(kmv_install_later kind name)
  if(NOT KMV_TEST_TREE)
    set_property(GLOBAL APPEND PROPERTY KMV_INSTALL_${kind} ${name})
  endif()
endfunction()

# kmv_add_module(<name> SOURCES ... [LIBS ...] [SUFFIX .ext])
# A Windows-style module: a shared library named exactly <name>.so in the program folder. The
# install puts it into the installation's folder that mirrors its output folder (the program
# folder, a language folder below it, the common-files folder).
function(kmv_add_module name)
  cmake_parse_arguments(M "" "SUFFIX" "SOURCES;LIBS" ${ARGN})
  add_library(${name} SHARED ${M_SOURCES})
  set_target_properties(${name} PROPERTIES PREFIX "" CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  if(M_SUFFIX)
    set_target_properties(${name} PROPERTIES SUFFIX ${M_SUFFIX})
  endif()
  target_link_libraries(${name} PRIVATE ${M_LIBS})
  if(NOT KMV_SANITIZE)
    target_link_options(${name} PRIVATE -Wl,--no-undefined)
  endif()
  kmv_install_later(MODULES ${name})
endfunction()

# kmv_add_shared_library(<name> SOURCES ...)
# A shared library lib<name>.so of the program folder that programs and modules link, so that its
# state is one per process (the platform library, the simulated cameras). The install puts it into
# the program folder, where their run paths find it. Its include folders and libraries are set by
# the caller.
function(kmv_add_shared_library name)
  cmake_parse_arguments(L "" "" "SOURCES" ${ARGN})
  add_library(${name} SHARED ${L_SOURCES})
  kmv_install_later(LIBRARIES ${name})
endfunction()

# kmv_add_program(<name> SOURCES ... [LIBS ...] [TOOL])
# A program of the program folder. The install puts it there with a link in <prefix>/bin, except
# for a TOOL (registration and setup tools the install itself runs, the developers' tools for the
# simulated cameras and the TWAIN source), which stays in the program folder only: no tool of ours
# lands on a user's PATH.
function(kmv_add_program name)
  cmake_parse_arguments(P "TOOL" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${P_SOURCES})
  target_link_libraries(${name} PRIVATE ${P_LIBS})
  kmv_install_later(PROGRAMS ${name})
  if(NOT P_TOOL)
    kmv_install_later(LAUNCHERS ${name})
  endif()
endfunction()

# kmv_add_data_files(<name> FROM <folder> FILES <relative path>...)
# Data files of the programs (colour tables, curves ...): copied into the program folder keeping
# their sub-folders, by a target <name> that every build runs, and installed the same way.
function(kmv_add_data_files name)
  cmake_parse_arguments(D "" "FROM" "FILES" ${ARGN})
  get_filename_component(from ${D_FROM} ABSOLUTE)
  set(outputs)
  foreach(file ${D_FILES})
    add_custom_command(
      OUTPUT ${KMV_BIN_DIR}/${file}
      COMMAND ${CMAKE_COMMAND} -E copy_if_different ${from}/${file} ${KMV_BIN_DIR}/${file}
      DEPENDS ${from}/${file}
      VERBATIM)
    list(APPEND outputs ${KMV_BIN_DIR}/${file})
    if(NOT KMV_TEST_TREE)
      get_filename_component(sub ${file} DIRECTORY)
      install(FILES ${from}/${file} DESTINATION ${KMV_INSTALL_DIR}/bin/${sub})
    endif()
  endforeach()
  add_custom_target(${name} ALL DEPENDS ${outputs})
  kmv_install_later(DATA ${name})
endfunction()

# kmv_add_resources(<target> <file.rc> [MODULE] [INCLUDES dir...])
# Compiles a resource script into tables linked into <target>. A program's tables become its own
# resources at start; a module's tables are found through its module handle.
function(kmv_add_resources target rcfile)
  cmake_parse_arguments(R "MODULE" "" "INCLUDES" ${ARGN})
  get_filename_component(rcabs ${rcfile} ABSOLUTE)
  get_filename_component(rcname ${rcfile} NAME_WE)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}_${rcname}_res.cpp)
  set(kind program)
  if(R_MODULE)
    set(kind module)
  endif()
  set(incargs)
  foreach(inc ${R_INCLUDES})
    get_filename_component(incabs ${inc} ABSOLUTE)
    list(APPEND incargs -I ${incabs})
  endforeach()
  get_filename_component(rcdir ${rcabs} DIRECTORY)
  # The platform's headers of ids (the texts of its own windows) are reachable from every script.
  list(APPEND incargs -I ${PROJECT_SOURCE_DIR}/platform/include)
  add_custom_command(
    OUTPUT ${out}
    COMMAND kmvrc --${kind} -I ${rcdir} ${incargs} -o ${out} -d ${out}.d ${rcabs}
    DEPENDS kmvrc ${rcabs}
    DEPFILE ${out}.d
    COMMENT "Compiling resources ${rcfile} for ${target}"
    VERBATIM)
  target_sources(${target} PRIVATE ${out})
  if(R_MODULE)
    # A module's tables need the declarations only: a resource library holds no code.
    target_include_directories(${target} PRIVATE $<TARGET_PROPERTY:kmvplatform,INTERFACE_INCLUDE_DIRECTORIES>)
  else()
    target_link_libraries(${target} PRIVATE kmvplatform)
  endif()
endfunction()

# kmv_add_test(<name> LABELS area... SOURCES ... [LIBS ...] [ENV VAR=value...] [GUI] [LOCK <resource>]
#              [TIMEOUT <seconds>])
# One GoogleTest executable in the program folder; each test case becomes a CTest test carrying
# the area labels (GUI tests also carry "gui" and run on a private Xvfb each). Test cases with one
# LOCK never run at once. A test case may take 900 seconds, or TIMEOUT.
function(kmv_add_test name)
  cmake_parse_arguments(T "GUI" "LOCK;TIMEOUT" "LABELS;SOURCES;LIBS;ENV" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 900)
  endif()
  if(T_GUI AND NOT KMV_GUI)
    return()
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} kmvtestsupport GTest::gtest GTest::gmock)
  if(NOT T_GUI)
    target_link_libraries(${name} PRIVATE GTest::gtest_main)
  endif()
  set(labels ${T_LABELS})
  if(T_GUI)
    list(APPEND labels gui)
  endif()
  set(env
    KMV_REGISTRY=${KMV_TEST_REGISTRY}
    KMV_SOURCE_DIR=${CMAKE_SOURCE_DIR}
    KMV_BIN_DIR=${KMV_BIN_DIR}
    ${T_ENV})
  if(T_GUI)
    # Each GUI test runs on an X display of its own (tools/with-own-display), so that tests running
    # in parallel never share the keyboard focus, the pointer or a server.
    set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR ${CMAKE_SOURCE_DIR}/tools/with-own-display)
  endif()
  # The time-outs only stop a test that hangs (a fault): generous enough that a machine busy with
  # other builds and tests never reaches them (the longest tests take minutes there).
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 300
    PROPERTIES TIMEOUT ${T_TIMEOUT})
  # Labels and environment are lists: gtest_discover_tests would split them into separate
  # property arguments, so they are set on the discovered tests by a script of our own.
  set(props ${CMAKE_CURRENT_BINARY_DIR}/${name}_properties.cmake)
  set(lock "")
  if(T_LOCK)
    set(lock " RESOURCE_LOCK ${T_LOCK}")
  endif()
  file(WRITE ${props}
    "if(${name}_TESTS)\n"
    "  set_tests_properties(\${${name}_TESTS} PROPERTIES LABELS \"${labels}\" ENVIRONMENT \"${env}\"${lock})\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${props})
endfunction()

# kmv_add_registration(<target> <tool target> <argument>...)
# What <target> brings into the registry (a component's classes, a driver's class, a folder value),
# written by one of the registration tools (regsvr, stisetup, kmvregvalue): after each build of
# <target> into the build's stores, the tests' ($KMV_REGISTRY) and the build's machine store
# (<build>/registry/machine.reg, which programs started from build/bin read), and at install by
# the installed tool into the installation's machine store. In the arguments @FILE@ stands for
# <target>'s file and @ROOT@ for the installation folder (the build folder, <prefix>/lib/kmv).
function(kmv_add_registration target tool)
  add_dependencies(${target} ${tool})
  string(REPLACE "@FILE@" "$<TARGET_FILE:${target}>" args "${ARGN}")
  string(REPLACE "@ROOT@" "${CMAKE_BINARY_DIR}" args "${args}")
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E env KMV_REGISTRY=${KMV_TEST_REGISTRY} $<TARGET_FILE:${tool}> ${args}
    COMMAND ${CMAKE_COMMAND} -E env --unset=KMV_REGISTRY $<TARGET_FILE:${tool}> ${args}
    VERBATIM)
  if(NOT KMV_TEST_TREE)
    get_property(count GLOBAL PROPERTY KMV_REGISTRATION_COUNT)
    if(NOT count)
      set(count 0)
    endif()
    set_property(GLOBAL PROPERTY KMV_REGISTRATION_${count} ${target} ${tool} ${ARGN})
    math(EXPR count "${count} + 1")
    set_property(GLOBAL PROPERTY KMV_REGISTRATION_COUNT ${count})
  endif()
endfunction()

# kmv_register_component(<module target>)
# Registers an in-process server: its DllRegisterServer, through the registration tool regsvr.
function(kmv_register_component target)
  kmv_add_registration(${target} regsvr /s @FILE@)
endfunction()

# kmv_add_twain_source(<module target>)
# Declares a TWAIN data source (a module named <name>.ds): the build leaves it in the program
# folder for the tests; the install copies it as a regular file into the TWAIN data sources folder,
# where the source manager looks (the targets are listed in the global property KMV_TWAIN_SOURCES).
function(kmv_add_twain_source target)
  set_property(GLOBAL APPEND PROPERTY KMV_TWAIN_SOURCES ${target})
endfunction()
