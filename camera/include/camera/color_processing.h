// The colour-processing tables shared by the open connections (library-wide).
#pragma once

// Loads a colour-processing file into the tables: 0, or 1 when it cannot be loaded.
int RXT_LoadColorProcessing(int premultiply, const char* path, const float* matrix3x3);
void RXT_FreeColorProcessing();
bool RXT_IsColorProcessingLoaded();
