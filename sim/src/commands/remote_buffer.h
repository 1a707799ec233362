// What the image buffer (remote_buffer.cpp) and the earlier models' lines (line_readout.cpp) share.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "commands/camera_data.h"

namespace kmvsim {

// True while the camera is in live-preview mode (CBh until C6h).
bool InPreview(SimCamera& camera);
// READ 00h of the stripe models: type 4 frames of the current window (capture lines of R, G, B
// triplets, 8-bit or 16-bit big-endian; preview frames of R, G, B bytes or grey bytes by the channel
// code) and the earliest models' 1599-byte lines (qualifier 2). nullopt for other reads.
std::optional<Reply> StripeImageRead(SimCamera& camera, const Read10Fields& f);
// The thumbnail of the image a readout delivers now, sub-sampled by fy lines and fx pixels:
// (pixels / fx) x (lines / fy) pixels of R, G, B bytes, top row first.
std::vector<uint8_t> ThumbnailBytes(SimCamera& camera, int fy, int fx);
// An exposure start of the earliest models: the time of the exposure constants' field (ms x 31) and
// the active white-balance row's gains.
void StoreEarliestExposure(SimCamera& camera);

}  // namespace kmvsim
