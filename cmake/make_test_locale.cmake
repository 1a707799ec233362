# Builds the tests' locales into DIR with localedef, from the locale sources of Debian's "locales"
# package, which ./dev installs: LOCALES names them ("de_DE,tr_TR", each built in UTF-8). localedef
# may warn and still write a locale: what counts is that its character classes and numbers are there.
string(REPLACE "," ";" locales "${LOCALES}")
foreach(locale ${locales})
  set(out ${DIR}/${locale}.UTF-8)
  execute_process(COMMAND ${LOCALEDEF} -c -i ${locale} -f UTF-8 ${out} RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
  if(NOT EXISTS ${out}/LC_NUMERIC OR NOT EXISTS ${out}/LC_CTYPE)
    message(FATAL_ERROR "localedef could not build ${locale}.UTF-8 (${rc}): ${err}\nInstall the Debian package 'locales'.")
  endif()
endforeach()
