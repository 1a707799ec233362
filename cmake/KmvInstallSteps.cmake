# Steps that run at install time (included by the install scripts of cmake/KmvInstall.cmake).

# A desktop entry from its template, with Exec naming the installed program. A macro, so that the
# entry joins the install manifest of the calling install script.
macro(kmv_install_desktop_entry template out program)
  file(READ ${template} kmv_entry)
  set(kmv_exec "${program}")
  if(kmv_exec MATCHES "[ \t]")
    set(kmv_exec "\"${kmv_exec}\"")
  endif()
  string(REPLACE "@EXEC@" "${kmv_exec}" kmv_entry "${kmv_entry}")
  file(WRITE ${out} "${kmv_entry}")
  file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/share/applications" TYPE FILE FILES ${out})
endmacro()

# The machine store is written anew by each install: it holds what this install registers.
function(kmv_install_registry_begin root)
  file(MAKE_DIRECTORY "${root}/registry")
  file(REMOVE "${root}/registry/machine.reg")
endfunction()

# Runs an installed registration tool into the installation's machine store.
function(kmv_install_registration tool)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=KMV_REGISTRY ${tool} ${ARGN}
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "Registration failed (${status}): ${tool} ${ARGN}\n${out}${err}")
  endif()
endfunction()

# A macro: the store joins the install manifest of the calling install script, which lists paths
# without DESTDIR (installed: the installation folder so).
macro(kmv_install_registry_end root installed)
  set(kmv_store "${root}/registry/machine.reg")
  if(NOT EXISTS "${kmv_store}")
    message(FATAL_ERROR "The registration wrote no machine store ${kmv_store}")
  endif()
  file(CHMOD "${root}/registry" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                            WORLD_READ WORLD_EXECUTE)
  file(CHMOD "${kmv_store}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  message(STATUS "Registered: ${kmv_store}")
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${installed}/registry/machine.reg")
endmacro()

# The TWAIN folder of this install relative to its prefix, in kmv_twain_dest: below the prefix, or
# below /usr/local for the prefix /usr, whose lib/twain no source manager reads
# (kmv_twain_below_usr_local says so).
macro(kmv_twain_folder relative)
  cmake_path(SET kmv_prefix NORMALIZE "${CMAKE_INSTALL_PREFIX}/")
  if(kmv_prefix STREQUAL "/usr/")
    set(kmv_twain_below_usr_local TRUE)
    set(kmv_twain_dest "local/${relative}")
  else()
    set(kmv_twain_below_usr_local FALSE)
    set(kmv_twain_dest "${relative}")
  endif()
endmacro()
