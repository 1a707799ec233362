# Capture processing and colour balance, through the image-processing library ipRxt.
kmv_add_app_test(test_app_processing SOURCES test_capture_processing.cpp LIBS kmvappprocessing)
add_dependencies(test_app_processing ipRxt)
