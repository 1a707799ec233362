// What a simulated camera of the raw-readout models (types 6 and 8) has in front of its sensor,
// and how its image buffer answers. Kept in the camera's state, so a test (or a program through
// the state folder) chooses it per camera.
//
// The signal of a sample above the black level is radiance x level x (exposure / 0.2 s) x the
// camera's gain for the sample's colour (channel gain x white-balance factor of the window's mode),
// plus noise, clipped at 16383.
#pragma once

#include <string>

namespace kmvsim {

class SimCamera;

enum class SceneKind {
  kSpecimen,        // a stained tissue section with a resolution target, vignetted (default)
  kGrey,            // uniform grey of `level`, no vignetting
  kTooBright,       // every sample clipped at 16383
  kTooDark,         // the black level only
  kWhiteReference,  // white of `level` at the centre, falling off towards the corners (vignetting)
};

struct Scene {
  SceneKind kind = SceneKind::kSpecimen;
  double level = 0;   // signal above black at 0.2 s and unit gain; 0: the scene's default
  double noise = -1;  // noise amplitude in 14-bit levels; negative: the scene's default
};

// Default levels and noise of the scenes.
inline constexpr double kSpecimenLevel = 1200;  // mid-range at the gains of a normal exposure (about 7)
inline constexpr double kWhiteReferenceLevel = 10000;
inline constexpr double kSpecimenNoise = 6;
// Relative fall-off of the specimen and the white reference at the sensor's corners.
inline constexpr double kVignetting = 0.2;

void SetScene(SimCamera& camera, const Scene& scene);
Scene SceneOf(SimCamera& camera);

// After each exposure start the buffer status (READ 80h/03) answers 0 for this many polls before
// it reports the stored image (default 0). Before the first exposure start it always answers 0.
void SetReadyAfterPolls(SimCamera& camera, int polls);

}  // namespace kmvsim
