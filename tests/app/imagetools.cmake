# Image tools: image files (BMP, JPEG through ZrJpg, TIFF by image type, numbered names, the
# external application), image utilities and histogram, auto exposure, the focus measure, the base
# name of numbered files.
kmv_add_app_test(test_app_imagetools
  SOURCES test_image_files.cpp test_image_utils.cpp test_auto_exposure.cpp test_focus_measure.cpp
          test_base_name.cpp
  LIBS kmvappimagetools kmvtifftesttools)
if(TARGET ZrJpg)
  add_dependencies(test_app_imagetools ZrJpg)
endif()
