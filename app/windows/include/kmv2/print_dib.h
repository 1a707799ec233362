// Printing an image on one page: the page's size from the printer's resolution and paper, the
// image at the page width (or height) in its proportions, in one document.
#pragma once

#include "kmv2/image_buffer.h"
#include "winplat/types.h"

// 0 printed; 1 when the device cannot stretch pictures, or the document or its page could not be
// started, drawn, ended or printed.
int PrintDib(HDC dc, const CameraImage* image);
