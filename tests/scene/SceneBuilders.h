// Pieces of scenes built in code by the host, stroke and fill tests: solid
// layers and parameter settings, each setting with the place in the scene a
// message about it would name.
#pragma once

#include "host/scene/Scene.h"

#include <nlohmann/json.hpp>

#include <string>
#include <utility>

namespace quillet::testing {

/// A solid layer of width x height in `color`, active for `duration` seconds
/// from comp time 0. Its place in the scene is left to the caller.
inline scene::Layer SolidLayer(int id, const std::string& name, int width, int height, scene::Color color,
                               double duration = 2)
{
    scene::Layer layer;
    layer.id = id;
    layer.name = name;
    layer.duration = duration;
    layer.source.kind = scene::SourceKind::Solid;
    layer.source.width = width;
    layer.source.height = height;
    layer.source.color = color;
    return layer;
}

/// A setting of `value` for the parameter named by `label`, placed at
/// /effect/params/<label> of `file`.
inline scene::ParamSetting LabelSetting(const std::string& file, const std::string& label,
                                        nlohmann::json value)
{
    scene::ParamSetting setting;
    setting.label = label;
    setting.value = std::move(value);
    setting.where = scene::Location{file, "/effect/params/" + label};
    return setting;
}

/// The same for the parameter at `index`, placed at /effect/params/<index>.
inline scene::ParamSetting IndexSetting(const std::string& file, int index, nlohmann::json value)
{
    scene::ParamSetting setting;
    setting.index = index;
    setting.value = std::move(value);
    setting.where = scene::Location{file, "/effect/params/" + std::to_string(index)};
    return setting;
}

}  // namespace quillet::testing
