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

# The folder of an installation's machine store, as the platform finds it from the installation
# folder (winplat::MachineStoreFolder): for <prefix>/<below> the prefix's etc/kmv, /etc/kmv for the
# prefix /usr (and <root>/etc/kmv for <root>/usr); beside the installation (registry/) when the
# installation folder is absolute (below is empty).
function(kmv_machine_store_folder installation below out)
  cmake_path(SET folder NORMALIZE "${installation}")
  string(REGEX REPLACE "/$" "" folder "${folder}")
  string(LENGTH "/${below}" below_length)
  string(LENGTH "${folder}" length)
  if(below STREQUAL "" OR length LESS below_length)
    set(${out} "${folder}/registry" PARENT_SCOPE)
    return()
  endif()
  math(EXPR prefix_length "${length} - ${below_length}")
  string(SUBSTRING "${folder}" ${prefix_length} -1 tail)
  if(NOT tail STREQUAL "/${below}")
    set(${out} "${folder}/registry" PARENT_SCOPE)
    return()
  endif()
  string(SUBSTRING "${folder}" 0 ${prefix_length} prefix)
  if(prefix MATCHES "^(.*)/usr$")
    set(prefix "${CMAKE_MATCH_1}")
  endif()
  set(${out} "${prefix}/etc/kmv" PARENT_SCOPE)
endfunction()

# The machine store is written anew by each install: it holds what this install registers. store:
# its folder as the install writes it (with DESTDIR).
function(kmv_install_registry_begin store)
  file(MAKE_DIRECTORY "${store}")
  file(REMOVE "${store}/machine.reg")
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
# without DESTDIR (installed: the store's folder so).
macro(kmv_install_registry_end store installed)
  set(kmv_store "${store}/machine.reg")
  if(NOT EXISTS "${kmv_store}")
    message(FATAL_ERROR "The registration wrote no machine store ${kmv_store}")
  endif()
  file(CHMOD "${store}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                    WORLD_READ WORLD_EXECUTE)
  file(CHMOD "${kmv_store}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  message(STATUS "Registered: ${kmv_store}")
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${installed}/machine.reg")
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
