// What a simulated camera of the raw-readout models (types 6 and 8) has in front of its sensor,
// and how its image buffer answers. Kept in the camera's state, so a test (or a program through
// the state folder) chooses it per camera.
//
// The signal of a sample above the black level is radiance x lamp colour x level x (exposure / 0.2 s)
// x the camera's gain for the sample's colour (channel gain x white-balance factor of the window's
// mode), plus noise, clipped at 16383.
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

// The light the scene is lit by, as the sensor's colour filters see it: the signal of a white
// object in red, green and blue (green 1). The camera's own white-balance factors for a lamp (the
// calibration block's rows of types 6 and 8, the library's factors of type 4, the presets of types
// 1-3) are the reciprocals of its colour, so that white comes out white under the matching setting.
enum class Lamp {
  kSceneDefault,  // tungsten for the specimen, equal for the other scenes
  kEqual,         // every colour of the sensor sees the same signal: the scene in the sensor's own units
  kTungsten,      // the microscope's halogen lamp at 3200 K: warm, strong in red, weak in blue
  kDaylight,      // daylight at 5500 K (or a daylight filter in front of the lamp)
};

struct Scene {
  SceneKind kind = SceneKind::kSpecimen;
  double level = 0;   // signal above black at 0.2 s and unit gain; 0: the scene's default
  double noise = -1;  // noise amplitude in 14-bit levels; negative: the scene's default
  Lamp lamp = Lamp::kSceneDefault;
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
