# Objective calibrations: the KMV.cal file, and the arithmetic of a calibration.
kmv_add_app_test(test_app_calibration SOURCES test_objective_calibrations.cpp test_objective_measure.cpp
                 LIBS kmvappcalibration)
