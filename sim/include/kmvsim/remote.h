// The remote button and the image buffer of the simulated cameras of types 4, 6 and 8, and the
// pending data block their status block can announce.
//
// An exposure start with bit 6 of its mode byte arms remote capture (with the second window, SEND
// 80h/05, and its gains, 87h/09); CDh, or an exposure start without bit 6, ends it. While armed, a
// press of the button stores an image in the buffer and makes the next TEST UNIT READY or preview
// READ answer CHECK CONDITION, ABORTED COMMAND, ASC 48h. A press while remote capture is off does
// nothing, as on the camera.
//
// The button can be pressed from another process: a file in the folder "button" of the camera's
// state folder is one press (the camera takes each file away when it sees it, at its next TEST UNIT
// READY, READ, SEND or exposure start). The tool kmvsim-button does that.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kmvsim {

class SimCamera;

// Images the buffer holds at most, unless a test sets another number.
inline constexpr int kDefaultBufferCapacity = 20;
// The folder, in a camera's state folder, whose files are button presses.
inline constexpr const char* kButtonFolder = "button";

// Presses the button of a camera of this process.
void PressRemoteButton(SimCamera& camera);
// Presses the button of the camera whose state lives in `cameraStateFolder` (any process): one
// new file in its button folder. False, with the reason, when the file cannot be made.
bool PressRemoteButtonInFolder(const std::string& cameraStateFolder, std::string* error);

// The buffer: images stored, capacity, the slot the next image goes into, the selected image.
struct BufferState {
  int stored = 0;
  int capacity = kDefaultBufferCapacity;
  int writeSlot = 0;
  int selected = 0;
  bool armed = false;           // remote capture is on
  bool triggerPending = false;  // the next TEST UNIT READY or preview READ reports the press
};
BufferState BufferOf(SimCamera& camera);
void SetBufferCapacity(SimCamera& camera, int capacity);

// A data block the status block announces (bytes 310-313 its length, byte 314 set) until READ 00h/06
// has read all of it, in pieces.
void SetPendingBlock(SimCamera& camera, const std::vector<uint8_t>& block);

}  // namespace kmvsim
