// The instance's parameters: the definitions the module added, and each
// parameter's value over time. Safe to read from several render threads while
// PF_UpdateParamUI or AEGP_SetStreamValue change it.
#pragma once

#include "host/runtime/ParamDefinition.h"
#include "host/runtime/ParamValue.h"
#include "hostapi/HostAEGPSuites.h"
#include "hostapi/HostEffect.h"

#include <memory>
#include <shared_mutex>
#include <string>
#include <vector>

namespace quillet::host {

class SceneModel;

class ParamStore {
public:
    explicit ParamStore(const SceneModel& model);

    /// Back to parameter 0 alone (the effect's input layer, the host's own).
    void Reset();
    /// add_param: appends `def` when index_argument is -1 or the next slot.
    /// On refusal returns an error and explains it in *why.
    PF_Err Add(PF_ParamIndex index_argument, const PF_ParamDef& def, std::string* why);

    int Count() const;
    bool IsValidIndex(PF_ParamIndex index) const { return index >= 0 && index < Count(); }
    PF_ParamType Type(PF_ParamIndex index) const;
    ParamDefinition Definition(PF_ParamIndex index) const;
    std::vector<ParamDefinition> Definitions() const;

    /// PF_UpdateParamUI: takes the ranges and ui_flags of `def` into the
    /// stored definition; *recorded receives a deep copy of what was handed.
    PF_Err UpdateUi(PF_ParamIndex index, const PF_ParamDef& def, ParamDefinition* recorded, std::string* why);

    ParamTrack Track(PF_ParamIndex index) const;
    void SetTrack(PF_ParamIndex index, ParamTrack track);
    /// Replaces the value and drops the keys.
    void SetValue(PF_ParamIndex index, const ParamValue& value);
    ParamValue ValueAt(PF_ParamIndex index, double comp_seconds) const;

    /// The record a module receives for parameter `index` at `comp_seconds`:
    /// the definition with its value filled in, string pointers aimed at the
    /// store's own copies. A layer parameter gets an empty world; the layer
    /// chosen is returned in *layer_id for the caller to render.
    void Fill(PF_ParamIndex index, double comp_seconds, PF_ParamDef* out, A_long* layer_id) const;

    /// The stream value of parameter `index` (AEGP_StreamVal2 member by type).
    PF_Err ToStreamValue(PF_ParamIndex index, double comp_seconds, AEGP_StreamVal2* out) const;
    /// The parameter value an AEGP_StreamVal2 stands for.
    PF_Err FromStreamValue(PF_ParamIndex index, const AEGP_StreamVal2& in, ParamValue* out) const;

private:
    ParamValue DefaultValue(const ParamDefinition& definition) const;

    const SceneModel& model_;
    mutable std::shared_mutex mutex_;
    // Definitions are held by pointer so the string addresses handed to the
    // module stay put while more parameters are added.
    std::vector<std::unique_ptr<ParamDefinition>> definitions_;
    std::vector<ParamTrack> tracks_;
};

}  // namespace quillet::host
