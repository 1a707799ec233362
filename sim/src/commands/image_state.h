// What the image side keeps of the image a readout delivers (image_readout.cpp), shared by the
// image buffer and the earlier models' lines.
#pragma once

#include <string>
#include <vector>

#include "image_source.h"

namespace kmvsim {

class SimCamera;

// The exposure a 28-byte scan window (big-endian) gives with the channel gains of a stored block
// (87h/01 "channel-gains", or the second window's "window-2-gains"): its time, and per Bayer colour
// the channel gain times the white-balance factor of the window's mode.
ExposureSnapshot WindowExposure(SimCamera& camera, const std::vector<uint8_t>& window, const std::string& gains);
// The exposure of the image a readout delivers ("frame-exposure", "frame-number"); before the first
// exposure start, the settings as they are. A frame of the live preview is live.
ExposureSnapshot StoredExposure(SimCamera& camera);
void StoreExposure(SimCamera& camera, const ExposureSnapshot& exposure);
// The camera's tone curves of red, green and blue (SEND 95h; a straight line until sent).
std::vector<ToneCurve> ToneCurves(SimCamera& camera);

}  // namespace kmvsim
