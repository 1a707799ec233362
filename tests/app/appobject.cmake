# The application object without windows over simulated cameras: the program's start, the camera's
# start and stop, captures processed and saved, the calibrations, auto exposure on a scene; the
# capture sequence with its exposure wait and progress, the viewfinders' arithmetic, the About
# box's figures, the thumbnail gallery's camera steps.
kmv_add_app_test(test_app_object SOURCES test_app_core.cpp test_app_on_camera.cpp test_capture_sequence.cpp
                 test_viewfinder_geometry.cpp test_about_figures.cpp test_gallery_buffer.cpp
                 LIBS kmvappobject kmvtifftesttools)
add_dependencies(test_app_object ipRxt)
if(TARGET ZrJpg)
  add_dependencies(test_app_object ZrJpg)
endif()
