# Objective calibrations: the KMV.cal file.
kmv_add_app_test(test_app_calibration SOURCES test_objective_calibrations.cpp LIBS kmvappcalibration)
