# Builds the German locale (decimal comma) of the tests into OUT with localedef, from the locale
# sources of Debian's "locales" package, which ./dev installs. localedef may warn and still write
# the locale: what counts is that its numeric part is there.
execute_process(COMMAND ${LOCALEDEF} -c -i de_DE -f UTF-8 ${OUT} RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
if(NOT EXISTS ${OUT}/LC_NUMERIC)
  message(FATAL_ERROR "localedef could not build de_DE.UTF-8 (${rc}): ${err}\nInstall the Debian package 'locales'.")
endif()
