// The scene of a simulated camera, kept in its state.
#include "kmvsim/scene.h"

#include <string>

#include "kmv/numbers.h"
#include "kmvsim/camera.h"

namespace kmvsim {

namespace {

// These texts are what SetScene stores and SceneOf compares against, so changing one makes state
// saved earlier fall back to the default kind.
constexpr struct {
  SceneKind kind;
  const char* name;
} kSceneNames[] = {
    {SceneKind::kSpecimen, "specimen"},
    {SceneKind::kGrey, "grey"},
    {SceneKind::kTooBright, "too-bright"},
    {SceneKind::kTooDark, "too-dark"},
    {SceneKind::kWhiteReference, "white-reference"},
};

constexpr struct {
  Lamp lamp;
  const char* name;
} kLampNames[] = {
    {Lamp::kSceneDefault, "scene-default"},
    {Lamp::kEqual, "equal"},
    {Lamp::kTungsten, "tungsten"},
    {Lamp::kDaylight, "daylight"},
};

// The fallback stands in only for a key that was never stored; text that is present goes to
// TextToReal as it is.
double Number(SimCamera& camera, const char* key, double fallback) {
  const auto v = camera.State().Value(key);
  return v ? kmv::TextToReal(*v) : fallback;
}

}  // namespace

void SetScene(SimCamera& camera, const Scene& scene) {
  StateStore& state = camera.State();
  for (const auto& n : kSceneNames)
    if (n.kind == scene.kind) state.SetValue("scene", n.name);
  // The state is text shared between processes: its numbers do not follow any locale.
  state.SetValue("scene-level", kmv::FormatGeneral(scene.level, 17));
  // Seventeen significant digits bring a double back unchanged: 0.1 is written as
  // 0.10000000000000001 and reads back as 0.1.
  state.SetValue("scene-noise", kmv::FormatGeneral(scene.noise, 17));
  for (const auto& n : kLampNames)
    if (n.lamp == scene.lamp) state.SetValue("scene-lamp", n.name);
}

Scene SceneOf(SimCamera& camera) {
  Scene scene;
  const std::string name = camera.State().Value("scene").value_or("specimen");
  // A stored name that matches no entry leaves the kind that Scene starts with.
  for (const auto& n : kSceneNames)
    if (name == n.name) scene.kind = n.kind;
  scene.level = Number(camera, "scene-level", 0);
  // Noise that was never stored reads as -1, which stays distinct from a stored 0.
  scene.noise = Number(camera, "scene-noise", -1);
  const std::string lamp = camera.State().Value("scene-lamp").value_or("scene-default");
  for (const auto& n : kLampNames)
    if (lamp == n.name) scene.lamp = n.lamp;
  return scene;
}

// A negative count is stored as 0, so -3 becomes "0".
void SetReadyAfterPolls(SimCamera& camera, int polls) {
  camera.State().SetValue("ready-after", std::to_string(polls < 0 ? 0 : polls));
}

}  // namespace kmvsim
