/*
 * Turns one scene parameter setting into values the host can apply. ResolveParamIndex finds which
 * module parameter a setting names, by index or by exact label. BindParamSetting converts the
 * setting's constant value, or each keyframe's value, through a Binder. The Binder switches on the
 * parameter's type, checks the JSON against the definition's own limits, the comp's layers or the
 * effect layer's masks, and fills the matching ParamValue field. Every refusal throws
 * ParamBindingError, whose message starts with the JSON location of the offending part.
 */
#include "host/runtime/ParamBinding.h"

#include "host/runtime/HostContract.h"
#include "host/runtime/HostError.h"
#include "host/runtime/SceneModel.h"
#include "host/scene/MessageText.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <sstream>

namespace quillet::host {
namespace {

// Scene text in quotes, shortened when long (MessageText.h).
std::string Quoted(const std::string& text)
{
    return "\"" + scene::ShortText(text) + "\"";
}

// Whether a coordinate in pixels survives the host's 16.16 fixed point,
// where a larger one would wrap to the other side of the layer.
bool FitsFixedPoint(double pixels)
{
    // The bound keeps llround away from overflow and also rejects NaN, because any comparison with
    // NaN is false.
    if (!(std::fabs(pixels) < 32769.0)) {
        return false;
    }
    // Example: 32767.99998 pixels gives 2147483647 and fits; 32768 gives 2147483648, one past the
    // int32 maximum, and is refused; -32768 gives exactly the minimum and fits.
    const long long fixed = std::llround(pixels * 65536.0);
    return fixed >= std::numeric_limits<std::int32_t>::min() &&
           fixed <= std::numeric_limits<std::int32_t>::max();
}

std::string TrimTrailingBlanks(std::string text)
{
    // Only spaces are trimmed; tabs and leading blanks stay part of the name.
    while (!text.empty() && text.back() == ' ') {
        text.pop_back();
    }
    return text;
}

std::vector<std::string> SplitChoices(const std::string& names)
{
    std::vector<std::string> choices;
    std::string current;
    for (char c : names) {
        if (c == '|') {
            choices.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    // The text after the last '|' is always pushed, so "A|B|" yields "A", "B" and an empty third
    // choice, and an empty string yields one empty choice.
    choices.push_back(current);
    return choices;
}

// The place of one part of a setting: "/effect/params/3" + "/value".
std::string PlaceOf(const scene::ParamSetting& setting, const std::string& part)
{
    return scene::Location{setting.where.file, setting.where.pointer + part}.ToString();
}

std::string FormatNumber(double value)
{
    std::ostringstream out;
    // Default stream formatting keeps six significant digits, so a float range end such as 0.1f
    // prints as 0.1.
    out << value;
    return out.str();
}

// Builds the messages of one setting: "<place>: parameter 4 "Repetition" ...".
class Binder {
public:
    // The Binder holds only references, so the definition, setting and model must outlive it;
    // BindParamSetting keeps it for one call.
    Binder(const ParamDefinition& definition, int index, const scene::ParamSetting& setting,
           const SceneModel& model)
        : definition_(definition), index_(index), setting_(setting), model_(model)
    {
    }

    ParamValue Convert(const nlohmann::json& value, const std::string& which) const
    {
        // which_ is mutable so that a const Convert can record which part it is converting; Fail
        // reads it to name that part.
        which_ = which;
        const PF_ParamDef& def = definition_.def;
        switch (def.param_type) {
            case PF_Param_SLIDER:
                return Slider(value);
            case PF_Param_FLOAT_SLIDER:
                return FloatSlider(value);
            case PF_Param_ANGLE:
                return Angle(value);
            case PF_Param_CHECKBOX:
                return Checkbox(value);
            case PF_Param_POPUP:
                return Popup(value);
            case PF_Param_POINT:
                return Point(value);
            case PF_Param_LAYER:
                return Layer(value);
            case PF_Param_PATH:
                return Path(value);
            default:
                // Fail never returns, so every parameter type either yields a value or throws.
                Fail("holds no value that can be set");
        }
    }

private:
    [[noreturn]] void Fail(const std::string& what) const
    {
        throw ParamBindingError(PlaceOf(setting_, which_) + ": parameter " + std::to_string(index_) + " " +
                                Quoted(definition_.name) + " " + what);
    }

    double Number(const nlohmann::json& value, const char* expected) const
    {
        // nlohmann's is_number is false for booleans and strings, so true or "5" is refused here,
        // not coerced.
        if (!value.is_number()) {
            Fail(std::string("takes ") + expected + ", not " + scene::ShortDump(value));
        }
        return value.get<double>();
    }

    ParamValue Slider(const nlohmann::json& value) const
    {
        const PF_SliderDef& sd = definition_.def.u.sd;
        const std::string range =
            "an integer from " + std::to_string(sd.valid_min) + " to " + std::to_string(sd.valid_max);
        const double number = Number(value, range.c_str());
        // The floor test rejects fractions such as 2.5; an out-of-range integer is refused with
        // the same message.
        if (std::floor(number) != number || number < sd.valid_min || number > sd.valid_max) {
            Fail("takes " + range + ", not " + scene::ShortDump(value));
        }
        ParamValue out;
        out.number = number;
        return out;
    }

    ParamValue FloatSlider(const nlohmann::json& value) const
    {
        const PF_FloatSliderDef& fs = definition_.def.u.fs_d;
        const std::string range =
            "a number from " + FormatNumber(fs.valid_min) + " to " + FormatNumber(fs.valid_max);
        const double number = Number(value, range.c_str());
        // The range is stored in floats: compare at float precision so that
        // the range's own ends (0.1 as a float) are accepted.
        const auto as_float = static_cast<float>(number);
        // isfinite is tested first because comparisons with NaN are false and would let NaN
        // through; the double, not the float, is what gets stored.
        if (!std::isfinite(number) || as_float < fs.valid_min || as_float > fs.valid_max) {
            Fail("takes " + range + ", not " + scene::ShortDump(value));
        }
        ParamValue out;
        out.number = number;
        return out;
    }

    ParamValue Angle(const nlohmann::json& value) const
    {
        const PF_AngleDef& ad = definition_.def.u.ad;
        const double degrees = Number(value, "a number of degrees");
        // Example: 90 degrees is 5898240 in 16.16, well within range; the limit is about 32768
        // degrees either way.
        if (!std::isfinite(degrees) || std::fabs(degrees) * 65536.0 > 2147483647.0) {
            Fail("takes a number of degrees that fits 16.16 fixed point, not " + scene::ShortDump(value));
        }
        // valid_min and valid_max are in 16.16; when min is not below max, for example both zero,
        // only the fixed-point bound applies.
        if (ad.valid_min < ad.valid_max &&
            (degrees < ad.valid_min / 65536.0 || degrees > ad.valid_max / 65536.0)) {
            Fail("takes degrees from " + FormatNumber(ad.valid_min / 65536.0) + " to " +
                 FormatNumber(ad.valid_max / 65536.0) + ", not " + scene::ShortDump(value));
        }
        ParamValue out;
        out.number = degrees;
        return out;
    }

    ParamValue Checkbox(const nlohmann::json& value) const
    {
        if (!value.is_boolean()) {
            Fail("is a checkbox and takes true or false, not " + scene::ShortDump(value));
        }
        ParamValue out;
        out.number = value.get<bool>() ? 1 : 0;
        return out;
    }

    ParamValue Popup(const nlohmann::json& value) const
    {
        const int count = definition_.def.u.pd.num_choices;
        const std::vector<std::string> choices = SplitChoices(definition_.popup_names);
        // Only a choice the menu lists can be chosen: a module that declares
        // more choices than it names has no meaning for the others.
        const int usable = std::min(count, static_cast<int>(choices.size()));
        ParamValue out;
        // A number is a 1-based choice index; with num_choices 4 but only three names, only 1 to 3
        // are accepted.
        if (value.is_number()) {
            const double number = value.get<double>();
            if (std::floor(number) != number || number < 1 || number > usable) {
                Fail("takes a choice number from 1 to " + std::to_string(usable) + " or a choice name, not " +
                     scene::ShortDump(value));
            }
            out.number = number;
            return out;
        }
        if (!value.is_string()) {
            Fail("takes a choice number or a choice name, not " + scene::ShortDump(value));
        }
        const std::string wanted = value.get<std::string>();
        // An exact name wins at once, even if another choice would match it after trimming.
        for (int i = 0; i < usable; ++i) {
            if (choices[static_cast<std::size_t>(i)] == wanted) {
                out.number = i + 1;
                return out;
            }
        }
        // Choice names are often padded with blanks to line up in the menu;
        // a name without the padding is taken when only one choice fits.
        int found = 0;
        for (int i = 0; i < usable; ++i) {
            // Both sides are trimmed, so "Fast" finds "Fast   "; two choices that trim alike make
            // the name ambiguous.
            if (TrimTrailingBlanks(choices[static_cast<std::size_t>(i)]) == TrimTrailingBlanks(wanted)) {
                if (found != 0) {
                    Fail("has several choices named " + Quoted(wanted) + "; give the choice number");
                }
                found = i + 1;
            }
        }
        if (found == 0) {
            std::string list;
            for (int i = 0; i < usable; ++i) {
                list +=
                    (i == 0 ? "" : ", ") + Quoted(TrimTrailingBlanks(choices[static_cast<std::size_t>(i)]));
            }
            Fail("has no choice named " + Quoted(wanted) + " (choices: " + list + ")");
        }
        out.number = found;
        return out;
    }

    ParamValue Point(const nlohmann::json& value) const
    {
        // Exactly two numeric entries are required; a third coordinate or a string entry is
        // refused.
        if (!value.is_array() || value.size() != 2 || !value[0].is_number() || !value[1].is_number()) {
            Fail("is a point and takes [x, y] in pixels, not " + scene::ShortDump(value));
        }
        ParamValue out;
        out.x = value[0].get<double>();
        out.y = value[1].get<double>();
        if (!FitsFixedPoint(out.x) || !FitsFixedPoint(out.y)) {
            Fail("takes coordinates from -32768 to 32767.99998 pixels (16.16 fixed point), not " +
                 scene::ShortDump(value));
        }
        return out;
    }

    ParamValue Layer(const nlohmann::json& value) const
    {
        ParamValue out;
        // A null or a numeric 0 means no layer, so the ParamValue keeps its default fields.
        if (value.is_null() || (value.is_number() && value.get<double>() == 0)) {
            return out;
        }
        const LayerRecord* found = nullptr;
        // is_number_integer is false for 2.5, so a fractional id falls to the last branch and is
        // refused as neither id nor name.
        if (value.is_number_integer()) {
            // Checked as a double first: an id past an int must not wrap
            // onto a layer that exists.
            const double id = value.get<double>();
            // Ids below 1 are never looked up and get the same "does not have" message as an
            // unknown id.
            if (id >= 1 && id <= std::numeric_limits<int>::max()) {
                found = model_.FindLayer(static_cast<int>(id));
            }
            if (found == nullptr) {
                Fail("names layer id " + scene::ShortDump(value) + ", which the comp does not have");
            }
        } else if (value.is_string()) {
            const std::string name = value.get<std::string>();
            // Every layer is scanned, so a second layer with the same name is reported instead of
            // the first being taken.
            for (const auto& record : model_.layers()) {
                if (record->name == name) {
                    if (found != nullptr) {
                        Fail("names layer " + Quoted(name) +
                             ", but several layers bear that name; give its id");
                    }
                    found = record.get();
                }
            }
            if (found == nullptr) {
                Fail("names layer " + Quoted(name) + ", which the comp does not have");
            }
        } else {
            Fail("takes a layer id or layer name, not " + scene::ShortDump(value));
        }
        // A record without a layer can be named but cannot be bound.
        if (found->layer == nullptr) {
            Fail("names the camera, which has no pixels");
        }
        out.layer_id = found->id;
        return out;
    }

    ParamValue Path(const nlohmann::json& value) const
    {
        ParamValue out;
        if (value.is_null() || (value.is_number() && value.get<double>() == 0)) {
            return out;
        }
        // With no masks, every nonzero number fails with a range of 1 to 0.
        const int count = model_.mask_count();
        if (value.is_number()) {
            const double number = value.get<double>();
            if (std::floor(number) != number || number < 1 || number > count) {
                Fail("takes a mask number from 1 to " + std::to_string(count) +
                     ", a mask name or null, not " + scene::ShortDump(value));
            }
            // Mask number 1 is index 0 and so path id 1001; the id is stored, never the number.
            out.path_id = contract::PathIdForMaskIndex(static_cast<int>(number) - 1);
            return out;
        }
        if (!value.is_string()) {
            Fail("takes a mask number, a mask name or null, not " + scene::ShortDump(value));
        }
        const std::string name = value.get<std::string>();
        int found = -1;
        for (int i = 0; i < count; ++i) {
            if (model_.mask(i).name == name) {
                if (found >= 0) {
                    Fail("names mask " + Quoted(name) +
                         ", but several masks bear that name; give its number");
                }
                found = i;
            }
        }
        if (found < 0) {
            Fail("names mask " + Quoted(name) + ", which the effect layer does not have");
        }
        out.path_id = contract::PathIdForMaskIndex(found);
        return out;
    }

    const ParamDefinition& definition_;
    const int index_;
    const scene::ParamSetting& setting_;
    const SceneModel& model_;
    mutable std::string which_;
};

}  // namespace

int ResolveParamIndex(const std::vector<ParamDefinition>& definitions, const scene::ParamSetting& setting)
{
    const int count = static_cast<int>(definitions.size());
    // An empty label means the setting names the parameter by index.
    if (setting.label.empty()) {
        const std::string place = PlaceOf(setting, "/index");
        if (setting.index == 0) {
            throw ParamBindingError(place + ": parameter 0 is the effect's input layer and cannot be set");
        }
        // The valid range is 1 to count - 1 because the definitions hold the input layer at 0.
        if (setting.index < 1 || setting.index >= count) {
            throw ParamBindingError(place + ": there is no parameter " + std::to_string(setting.index) +
                                    " (the effect's parameters are 1 to " + std::to_string(count - 1) + ")");
        }
        return setting.index;
    }
    const std::string place = PlaceOf(setting, "/name");
    std::vector<int> matches;
    std::vector<int> near_matches;
    // Starting at 1 means the input layer never matches a label.
    for (int i = 1; i < count; ++i) {
        const std::string& name = definitions[static_cast<std::size_t>(i)].name;
        if (name == setting.label) {
            matches.push_back(i);
        } else if (TrimTrailingBlanks(name) == TrimTrailingBlanks(setting.label)) {
            near_matches.push_back(i);
        }
    }
    if (matches.size() == 1) {
        return matches.front();
    }
    if (matches.size() > 1) {
        std::string list;
        for (std::size_t i = 0; i < matches.size(); ++i) {
            // Example: matches 2, 5 and 7 read "2, 5 and 7"; two matches read "2 and 5".
            list += (i == 0 ? "" : (i + 1 == matches.size() ? " and " : ", ")) + std::to_string(matches[i]);
        }
        throw ParamBindingError(place + ": the label " + Quoted(setting.label) +
                                " is ambiguous: parameters " + list +
                                " bear it; name the parameter by index");
    }
    std::string hint;
    // The hint appears only when exactly one parameter matches after trimming.
    if (near_matches.size() == 1) {
        hint = " (labels are exact, trailing blanks included: did you mean " +
               Quoted(definitions[static_cast<std::size_t>(near_matches.front())].name) + "?)";
    }
    throw ParamBindingError(place + ": no parameter is labelled " + Quoted(setting.label) + hint);
}

ParamTrack BindParamSetting(const ParamDefinition& definition, int index, const scene::ParamSetting& setting,
                            const SceneModel& model)
{
    const Binder binder(definition, index, setting, model);
    ParamTrack track;
    if (!setting.keys.empty()) {
        for (std::size_t k = 0; k < setting.keys.size(); ++k) {
            const auto& [time, value] = setting.keys[k];
            // Each key's error names "/keys/k/1", the value half of the k-th [time, value] pair.
            track.keys.emplace_back(time, binder.Convert(value, "/keys/" + std::to_string(k) + "/1"));
        }
        // The track's value is the first key's converted value, which is what SampleKeys returns
        // at or before the first key.
        track.value = track.keys.front().second;
    } else {
        // Without keys, only the single value is converted and the track has no keys.
        track.value = binder.Convert(setting.value, "/value");
    }
    return track;
}

}  // namespace quillet::host
