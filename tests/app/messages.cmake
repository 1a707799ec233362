# Error messages: result codes to the program's texts, and a resource library that replaces some.
kmv_add_module(KmvAppTestTranslated)
kmv_add_resources(KmvAppTestTranslated ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/kmv2_translated.rc MODULE
                  INCLUDES ${CMAKE_SOURCE_DIR}/resources/kmv2)
kmv_add_app_test(test_app_messages SOURCES test_error_message.cpp LIBS kmvappmessages)
add_dependencies(test_app_messages KmvAppTestTranslated EKMVV10)
