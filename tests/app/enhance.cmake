# The Enhance window's arithmetic: adjustments, micron marker, the viewers' and the printed page's
# geometry.
kmv_add_app_test(test_app_enhance
  SOURCES test_enhance_adjustments.cpp test_micron_marker.cpp test_viewer_geometry.cpp
  LIBS kmvappenhance)
