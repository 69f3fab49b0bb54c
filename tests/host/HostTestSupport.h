// Shared pieces of the host runtime tests: the probe module, a small scene
// built in code, and readers for what the probe reports.
#pragma once

#include "host/runtime/Host.h"
#include "host/scene/Scene.h"

#include <nlohmann/json.hpp>

#include <map>
#include <memory>
#include <string>

namespace quillet::host::testing {

// Probe parameters (tests/host/fixture/HostProbe.cpp).
enum ProbeParam {
    kInput = 0,
    kCount,
    kAmount,
    kChoice,
    kToggle,
    kCentre,
    kSource,
    kPath,
    kTurn,
    kTimeOffset,
    kAction,
    kTwinA,
    kTwinB,
    kProbeParamCount
};

enum ProbeAction {
    kCopySource = 1,
    kDrawAlongPath,
    kLeakWorld,
    kLeakHandle,
    kThrowOut,
    kIterateRows,
    kTour,
    kCopyInput,
    kReleaseUnheldSuite,
    kIterateFailing,
    kWorldsAndHandles,
    kLongMessage,
    kCheckinAfterFailedCheckout,
};

// Layers of ProbeScene().
constexpr int kPaperLayer = 1;  // the effect layer: a white solid
constexpr int kClockLayer = 2;  // a clock that shows its frame, offset kClockOffset
constexpr int kSceneWidth = 120;
constexpr int kSceneHeight = 40;
constexpr double kClockOffset = 0.2;    // comp seconds
constexpr double kClockDuration = 1.0;  // active for one second from its time 0

std::shared_ptr<LoadedModule> ProbeModule();
std::string ProbePath(const char* which = "probe");

/// A 120x40 comp at 25 fps, 2 seconds: the white effect layer, a clock layer
/// that starts at 0.2 s, an open three-vertex mask "Line" and a closed
/// keyframed square "Box" that moves 8 pixels right over the first second.
scene::Scene ProbeScene();

/// A setting of `value` for the parameter named by `label`.
scene::ParamSetting Setting(const std::string& label, nlohmann::json value);
/// The same by index.
scene::ParamSetting SettingAt(int index, nlohmann::json value);
/// A keyframed setting: keys (comp seconds, value).
scene::ParamSetting KeyedSetting(const std::string& label,
                                 std::vector<std::pair<double, nlohmann::json>> keys);

/// "key=value key=value" (the probe's in_data report) as a map.
std::map<std::string, std::string> ParseFacts(const std::string& text);

/// The frame number the clock strip shows in an 8-bit picture of the clock
/// layer's size; -1 when the strip is transparent throughout (no clock).
int ReadClockFrame(const Image& picture);

}  // namespace quillet::host::testing
