# The install (cmake --install, any prefix, DESTDIR honoured) and the Debian package (cpack -G DEB).
#
#   <prefix>/lib/kmv/bin/          the program folder: programs, modules, the platform library,
#                                  data files; resource libraries in their language folders
#   <prefix>/lib/kmv/common-files/ the common-files folder (the JPEG writer)
#   <prefix>/etc/kmv/              the machine registry store, written by the install's registration
#                                  (/etc/kmv for the prefix /usr, a conffile of the Debian package)
#   <prefix>/bin/                  links to the programs people start
#   <prefix>/lib/twain/            the TWAIN data source (KMV_TWAIN_DIR; /usr/local/lib/twain for the
#                                  prefix /usr, where the source manager looks)
#   <prefix>/share/applications/   desktop entries; <prefix>/share/icons/hicolor/ their icons
#
# The installation folder mirrors the build folder (bin/, common-files/), so a module is installed
# into the folder that mirrors its output folder; the build's registry/ becomes <prefix>/etc/kmv.
# Included at the end of the top-level CMakeLists.txt, when every target is declared.

set(KMV_PROGRAM_FOLDER ${KMV_INSTALL_DIR}/bin)

# The installation folder as the install scripts see it (the prefix of that install).
if(IS_ABSOLUTE "${KMV_INSTALL_DIR}")
  set(KMV_INSTALL_ROOT_CODE "${KMV_INSTALL_DIR}")
else()
  set(KMV_INSTALL_ROOT_CODE "\${CMAKE_INSTALL_PREFIX}/${KMV_INSTALL_DIR}")
endif()

# The folder of the installation that mirrors a target's output folder, relative to the
# installation folder.
function(kmv_installed_folder target out)
  get_target_property(dir ${target} LIBRARY_OUTPUT_DIRECTORY)
  if(NOT dir)
    set(dir ${KMV_BIN_DIR})
  endif()
  file(RELATIVE_PATH rel ${CMAKE_BINARY_DIR} ${dir})
  if(rel STREQUAL "" OR rel MATCHES "^\\.\\./")
    set(rel bin)
  endif()
  set(${out} ${rel} PARENT_SCOPE)
endfunction()

# $ORIGIN-relative run path from an installed folder to the program folder, where the platform
# library is.
function(kmv_rpath_to_program_folder from out)
  file(RELATIVE_PATH back /kmv-root/${from} /kmv-root/${KMV_PROGRAM_FOLDER})
  if(back STREQUAL "")
    set(${out} "\$ORIGIN" PARENT_SCOPE)
  else()
    set(${out} "\$ORIGIN/${back}" PARENT_SCOPE)
  endif()
endfunction()

get_property(kmv_libraries GLOBAL PROPERTY KMV_INSTALL_LIBRARIES)
if(kmv_libraries)
  install(TARGETS ${kmv_libraries} LIBRARY DESTINATION ${KMV_PROGRAM_FOLDER})
endif()

get_property(kmv_programs GLOBAL PROPERTY KMV_INSTALL_PROGRAMS)
if(kmv_programs)
  install(TARGETS ${kmv_programs} RUNTIME DESTINATION ${KMV_PROGRAM_FOLDER})
endif()

# TWAIN data sources live in the TWAIN folder, which the source manager reads (regular files), and
# find the platform library in the program folder through their run path.
get_property(kmv_twain_sources GLOBAL PROPERTY KMV_TWAIN_SOURCES)
get_property(kmv_modules GLOBAL PROPERTY KMV_INSTALL_MODULES)
foreach(module ${kmv_modules})
  if(module IN_LIST kmv_twain_sources)
    continue()
  endif()
  kmv_installed_folder(${module} folder)
  kmv_rpath_to_program_folder(${KMV_INSTALL_DIR}/${folder} rpath)
  set_target_properties(${module} PROPERTIES INSTALL_RPATH "${rpath}")
  install(TARGETS ${module} LIBRARY DESTINATION ${KMV_INSTALL_DIR}/${folder})
endforeach()

# A TWAIN folder relative to the prefix lies below /usr/local when the prefix is /usr (the Debian
# package): the standard Linux source manager reads /usr/local/lib/twain only, so a source in
# /usr/lib/twain is never found. Its run path to the program folder is then one that only the
# install can choose: the one for /usr is set on the target (the longer, which the build's run path
# leaves room for) and changed to the other for any other prefix.
foreach(source ${kmv_twain_sources})
  if(IS_ABSOLUTE "${KMV_TWAIN_DIR}")
    if(IS_ABSOLUTE "${KMV_INSTALL_DIR}")
      set(rpath ${KMV_PROGRAM_FOLDER})
    else()
      # No common prefix to be relative to: the run path names the program folder itself.
      set(rpath ${CMAKE_INSTALL_PREFIX}/${KMV_PROGRAM_FOLDER})
    endif()
    set_target_properties(${source} PROPERTIES INSTALL_RPATH "${rpath}")
    install(TARGETS ${source} LIBRARY DESTINATION ${KMV_TWAIN_DIR})
    continue()
  endif()
  if(IS_ABSOLUTE "${KMV_INSTALL_DIR}")
    set(rpath ${KMV_PROGRAM_FOLDER})
    set(usr_rpath ${KMV_PROGRAM_FOLDER})
  else()
    kmv_rpath_to_program_folder(${KMV_TWAIN_DIR} rpath)
    kmv_rpath_to_program_folder(local/${KMV_TWAIN_DIR} usr_rpath)
  endif()
  set_target_properties(${source} PROPERTIES INSTALL_RPATH "${usr_rpath}")
  install(CODE "include(${CMAKE_SOURCE_DIR}/cmake/KmvInstallSteps.cmake)
kmv_twain_folder(\"${KMV_TWAIN_DIR}\")")
  # The folder is the install's (kmv_twain_dest), read when the install runs.
  install(TARGETS ${source} LIBRARY DESTINATION "\${kmv_twain_dest}")
  if(NOT rpath STREQUAL usr_rpath)
    install(CODE "if(NOT kmv_twain_below_usr_local)
  file(RPATH_CHANGE FILE \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/\${kmv_twain_dest}/$<TARGET_FILE_NAME:${source}>\"
       OLD_RPATH \"${usr_rpath}\" NEW_RPATH \"${rpath}\")
endif()")
  endif()
endforeach()

# Links in <prefix>/bin to the programs people start.
get_property(kmv_launchers GLOBAL PROPERTY KMV_INSTALL_LAUNCHERS)
foreach(program ${kmv_launchers})
  if(IS_ABSOLUTE "${KMV_INSTALL_DIR}")
    set(link_target ${KMV_PROGRAM_FOLDER}/${program})
  else()
    file(RELATIVE_PATH link_target /kmv-root/bin /kmv-root/${KMV_PROGRAM_FOLDER}/${program})
  endif()
  set(link ${CMAKE_BINARY_DIR}/launchers/${program})
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/launchers)
  file(CREATE_LINK ${link_target} ${link} SYMBOLIC)
  install(FILES ${link} DESTINATION bin)
endforeach()

# Desktop entries and their icons, for the programs that are built: <program> <entry and icon name>.
set(kmv_desktop_entries
  KMV2 kmv2
  Tintpile kmv-tintpile
  romload_2K kmv-romload-2k
  romload_Jx kmv-romload-jx
  KMVShutterTool kmv-shutter-tool)
set(kmv_icon_folder ${CMAKE_SOURCE_DIR}/resources/desktop/icons)
while(kmv_desktop_entries)
  list(POP_FRONT kmv_desktop_entries program entry)
  if(NOT TARGET ${program})
    continue()
  endif()
  # Exec names the installed link, which only the install knows.
  install(CODE "include(${CMAKE_SOURCE_DIR}/cmake/KmvInstallSteps.cmake)
kmv_install_desktop_entry(${CMAKE_SOURCE_DIR}/resources/desktop/${entry}.desktop.in
  ${CMAKE_BINARY_DIR}/desktop/${entry}.desktop \"\${CMAKE_INSTALL_PREFIX}/bin/${program}\")")
  install(FILES ${kmv_icon_folder}/${entry}.svg DESTINATION share/icons/hicolor/scalable/apps)
  foreach(size 48 128)
    install(FILES ${kmv_icon_folder}/${size}/${entry}.png DESTINATION share/icons/hicolor/${size}x${size}/apps)
  endforeach()
endwhile()

# A file gzipped as Debian keeps manual pages and changelogs: at most compression, no name and no
# time stamp in the header.
function(kmv_gzip source output)
  get_filename_component(folder ${output} DIRECTORY)
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${folder}
    COMMAND sh -c "gzip -9nc \"$1\" > \"$2\"" gzip ${source} ${output}
    DEPENDS ${source} VERBATIM)
endfunction()

# Manual pages of the programs that are built; romload_Jx shares romload_2K's page.
set(kmv_manual_folder ${CMAKE_SOURCE_DIR}/resources/man)
set(kmv_manual_pages "")
foreach(program KMV2 Tintpile romload_2K KMVShutterTool)
  if(NOT TARGET ${program})
    continue()
  endif()
  kmv_gzip(${kmv_manual_folder}/${program}.1 ${CMAKE_BINARY_DIR}/man/${program}.1.gz)
  list(APPEND kmv_manual_pages ${CMAKE_BINARY_DIR}/man/${program}.1.gz)
endforeach()
if(kmv_manual_pages)
  add_custom_target(kmv_manual_pages ALL DEPENDS ${kmv_manual_pages})
  install(FILES ${kmv_manual_pages} DESTINATION share/man/man1)
endif()
if(TARGET romload_Jx AND TARGET romload_2K)
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/man)
  file(CREATE_LINK romload_2K.1.gz ${CMAKE_BINARY_DIR}/man/romload_Jx.1.gz SYMBOLIC)
  install(FILES ${CMAKE_BINARY_DIR}/man/romload_Jx.1.gz DESTINATION share/man/man1)
endif()

# The camera's device to the user at the seat and to the group scanner: a udev rule in the
# prefix's rules folder (udev reads /usr/lib/udev/rules.d and /usr/local/lib/udev/rules.d).
set(kmv_package_folder ${CMAKE_SOURCE_DIR}/resources/package)
install(FILES ${kmv_package_folder}/60-kmv.rules DESTINATION lib/udev/rules.d)

# The copyright file, the Debian changelog (gzipped) and lintian's overrides with their reasons.
set(kmv_changelog ${CMAKE_BINARY_DIR}/package/changelog.Debian.gz)
kmv_gzip(${kmv_package_folder}/changelog ${kmv_changelog})
add_custom_target(kmv_changelog ALL DEPENDS ${kmv_changelog})
install(FILES ${kmv_package_folder}/copyright ${kmv_changelog} DESTINATION share/doc/kmv)
install(FILES ${kmv_package_folder}/lintian-overrides DESTINATION share/lintian/overrides RENAME kmv)

# The registration: every kmv_add_registration, run by the installed tools into a new machine
# store of the installation, after everything else is installed.
set(kmv_steps "")
get_property(kmv_registrations GLOBAL PROPERTY KMV_REGISTRATION_COUNT)
if(NOT kmv_registrations)
  set(kmv_registrations 0)
endif()
set(index 0)
while(index LESS kmv_registrations)
  get_property(registration GLOBAL PROPERTY KMV_REGISTRATION_${index})
  list(POP_FRONT registration target tool)
  kmv_installed_folder(${target} folder)
  string(REPLACE "@FILE@" "\${root}/${folder}/$<TARGET_FILE_NAME:${target}>" registration "${registration}")
  string(REPLACE "@ROOT@" "\${root}" registration "${registration}")
  set(args "")
  foreach(arg ${registration})
    string(REPLACE "\\" "\\\\" arg "${arg}")
    string(APPEND args " \"${arg}\"")
  endforeach()
  string(APPEND kmv_steps "kmv_install_registration(\"\${root}/bin/$<TARGET_FILE_NAME:${tool}>\"${args})\n")
  math(EXPR index "${index} + 1")
endwhile()
if(IS_ABSOLUTE "${KMV_INSTALL_DIR}")
  set(kmv_below "")
else()
  set(kmv_below "${KMV_INSTALL_DIR}")
endif()
file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/install-registration.cmake CONTENT
"include(${CMAKE_SOURCE_DIR}/cmake/KmvInstallSteps.cmake)
set(installed \"${KMV_INSTALL_ROOT_CODE}\")
set(root \"\$ENV{DESTDIR}\${installed}\")
kmv_machine_store_folder(\"\${installed}\" \"${kmv_below}\" store)
kmv_install_registry_begin(\"\$ENV{DESTDIR}\${store}\")
${kmv_steps}kmv_install_registry_end(\"\$ENV{DESTDIR}\${store}\" \"\${store}\")
")
install(SCRIPT ${CMAKE_BINARY_DIR}/install-registration.cmake)

include(KmvPackage)
