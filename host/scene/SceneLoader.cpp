/*
 * Reads a scene file and turns its JSON into the Scene model, checking every value and throwing
 * SceneError with the JSON pointer of the first one that fails. Node pairs each JSON value with
 * its pointer and the file name and carries the typed readers and the failure throw; the Parse
 * functions walk the document top-down with it. The composition is parsed first because its frame
 * rate bounds every time and its size gives defaults to sources and the camera. Layers come next,
 * so the camera's default id and the effect's layer can be checked against them, then masks,
 * effect and render settings. Last, each picture is checked to fit a host world at the render's
 * size and depth.
 */
#include "host/scene/SceneLoader.h"

#include "host/image/PngIO.h"
#include "host/image/WorldLimits.h"
#include "host/scene/Downsample.h"
#include "host/scene/MessageText.h"
#include "host/scene/ModuleName.h"
#include "host/scene/SequencePattern.h"
#include "host/scene/StrictJson.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <limits>
#include <map>
#include <sstream>

namespace quillet::scene {

using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// The largest side of a composition or layer (the host's worlds go a little
// further, see WorldLimits.h, and also bound the pixel count).
constexpr int kMaxSide = 30000;
// The most frames a composition may hold: over eleven hours at 25 fps. The
// command line lists the frames it renders before starting, and that list
// must stay small whatever the duration and frame rate say.
constexpr int kMaxFrameCount = 1000000;
// Bounds the composition's rate and the rate a sequence or generated source may keep of its own
// (FrameRateAt).
constexpr double kMaxFrameRate = 999;
// Upper bound of render.downsample; the lower bound is 1.
constexpr int kMaxDownsample = 1000;
// The largest scene file read: scenes are hand-written or generated pages of
// JSON, far below this.
constexpr std::size_t kMaxSceneFileBytes = std::size_t{16} << 20;

/// A value of the document together with its place, so every check can name
/// where it failed.
class Node {
public:
    // Node keeps pointers to the JSON value and the file name, not copies, so both must outlive
    // it; in ParseScene they are the parsed document and the file argument, which outlast every
    // Node made from them.
    Node(const json& value, std::string pointer, const std::string& file)
        : value_(&value), pointer_(std::move(pointer)), file_(&file)
    {
    }

    Location where() const { return Location{*file_, pointer_}; }
    const json& raw() const { return *value_; }

    // Every failed check ends here; being [[noreturn]] lets callers carry on as if the check
    // passed, as ParseMaskMode does when it reads found->second after a failed lookup.
    [[noreturn]] void Fail(const std::string& message) const { throw SceneError(where(), message); }

    // --- objects

    /// Checks that this is an object whose members are all in `allowed`
    /// ("comment" is always allowed).
    void ExpectObject(std::initializer_list<const char*> allowed) const
    {
        // The kind is checked first, so the loop below only ever walks an object's members.
        ExpectKind(value_->is_object(), "an object");
        for (auto it = value_->begin(); it != value_->end(); ++it) {
            if (it.key() == "comment") {
                continue;
            }
            bool known = false;
            for (const char* name : allowed) {
                // A linear scan over the allowed names; each list holds only a handful.
                known = known || it.key() == name;
            }
            if (!known) {
                std::string list;
                for (const char* name : allowed) {
                    list += std::string(list.empty() ? "" : ", ") + "\"" + name + "\"";
                }
                // The key may be of any length: the message quotes its start.
                const std::string shown = ShortText(it.key());
                // The failure is reported at the unknown member itself, with its pointer built
                // from the escaped key cut by ShortText, so a key of megabytes yields a short
                // pointer as well as a short quote.
                Node(it.value(), pointer_ + "/" + ShortText(EscapePointerToken(it.key())), *file_)
                    .Fail("unknown member \"" + shown + "\" (expected one of " + list + ")");
            }
        }
    }

    // False for anything but an object, so Member on an array or a scalar fails with "missing
    // member" rather than a library exception.
    bool Has(const std::string& key) const { return value_->is_object() && value_->contains(key); }

    Node Member(const std::string& key) const
    {
        if (!Has(key)) {
            Fail("missing member \"" + key + "\"");
        }
        return Node(value_->at(key), pointer_ + "/" + EscapePointerToken(key), *file_);
    }

    // --- arrays

    void ExpectArray() const { ExpectKind(value_->is_array(), "an array"); }

    // Checks both the kind and the exact length; `what` describes the expected shape in either
    // message, e.g. "[x, y]".
    void ExpectArray(std::size_t size, const char* what) const
    {
        ExpectKind(value_->is_array(), what);
        if (value_->size() != size) {
            Fail("expected " + std::string(what) + ", found an array of " + std::to_string(value_->size()));
        }
    }

    std::size_t Size() const { return value_->size(); }

    Node Item(std::size_t index) const
    {
        // at() throws std::out_of_range past the end; callers only pass indices below Size() or
        // within a length fixed by ExpectArray.
        return Node(value_->at(index), pointer_ + "/" + std::to_string(index), *file_);
    }

    // --- scalars

    double Number() const
    {
        ExpectKind(value_->is_number(), "a number");
        // Integers stored by the JSON library are read as doubles here too, so "2" and "2.0" both
        // give 2.
        const double v = value_->get<double>();
        // A non-finite value is refused, so later arithmetic on times, sizes and colours only sees
        // finite numbers.
        if (!std::isfinite(v)) {
            Fail("the number is out of range");
        }
        return v;
    }

    double Number(double min, double max) const
    {
        const double v = Number();
        if (v < min || v > max) {
            // Text prints with the stream's defaults, so bounds and values show with up to six
            // significant digits.
            Fail("expected a number from " + Text(min) + " to " + Text(max) + ", found " + Text(v));
        }
        return v;
    }

    int Integer(long long min, long long max) const
    {
        ExpectKind(value_->is_number(), "an integer");
        // Read as a double so that 3.0 passes as 3 while 3.5 fails the floor test below.
        const double v = value_->get<double>();
        if (!std::isfinite(v) || std::floor(v) != v) {
            Fail("expected an integer, found " + value_->dump());
        }
        // The range is checked before the cast, and every caller's max fits an int, so
        // static_cast<int> below never sees a value it cannot hold.
        if (v < static_cast<double>(min) || v > static_cast<double>(max)) {
            Fail("expected an integer from " + std::to_string(min) + " to " + std::to_string(max) +
                 ", found " + value_->dump());
        }
        return static_cast<int>(v);
    }

    bool Bool() const
    {
        ExpectKind(value_->is_boolean(), "true or false");
        return value_->get<bool>();
    }

    std::string String() const
    {
        ExpectKind(value_->is_string(), "a string");
        return value_->get<std::string>();
    }

    std::string NonEmptyString() const
    {
        std::string s = String();
        if (s.empty()) {
            Fail("expected a non-empty string");
        }
        return s;
    }

    /// A file name: a NUL inside it would silently cut the name the system
    /// opens, so it is refused.
    std::string PathString() const
    {
        std::string s = NonEmptyString();
        if (s.find('\0') != std::string::npos) {
            Fail("a file name cannot contain a NUL character (\\u0000)");
        }
        return s;
    }

    static std::string Text(double v)
    {
        std::ostringstream out;
        out << v;
        return out.str();
    }

private:
    void ExpectKind(bool ok, const char* what) const
    {
        if (!ok) {
            Fail(std::string("expected ") + what + ", found " + Describe(*value_));
        }
    }

    // Strings are quoted through ShortDump because they may be long; numbers are dumped as they
    // are.
    static std::string Describe(const json& v)
    {
        switch (v.type()) {
            case json::value_t::null:
                return "null";
            case json::value_t::boolean:
                return v.get<bool>() ? "true" : "false";
            case json::value_t::string:
                return "the string " + ShortDump(v);
            case json::value_t::array:
                return "an array";
            case json::value_t::object:
                return "an object";
            default:
                return "the number " + v.dump();
        }
    }

    const json* value_;
    std::string pointer_;
    const std::string* file_;
};

/// What the parsers of the parts need to know about the whole scene.
struct Context {
    // The scene file's folder, against which relative paths resolve.
    std::string folder;
    // Parsed before any other part, since every time check reads its frame rate.
    Composition comp;  // filled first
};

// ---------------------------------------------------------------------------
// Times and animated values

/// The host counts time in 32-bit units of 1/(frame rate x 100) second.
void CheckTime(const Node& node, double seconds, const Composition& comp)
{
    // The scale is frame rate times 100 rounded, e.g. 2500 units per second at 25 fps; with a
    // 32-bit A_long that allows times up to about 858993 seconds.
    const double time_scale = std::round(comp.frame_rate * 100.0);
    // fabs makes negative times, such as an offset before comp time 0, meet the same limit.
    if (std::fabs(seconds) * time_scale >= static_cast<double>(std::numeric_limits<A_long>::max())) {
        node.Fail("the time " + Node::Text(seconds) + " s is beyond the host's time range at " +
                  Node::Text(comp.frame_rate) + " fps");
    }
}

double ParseSeconds(const Node& node, const Composition& comp)
{
    const double seconds = node.Number();
    CheckTime(node, seconds, comp);
    return seconds;
}

double ParsePositiveSeconds(const Node& node, const Composition& comp)
{
    const double seconds = ParseSeconds(node, comp);
    // Zero is refused as well as negative durations.
    if (seconds <= 0) {
        node.Fail("expected a duration above 0 seconds, found " + Node::Text(seconds));
    }
    return seconds;
}

bool IsKeyed(const Node& node)
{
    // A keyed value is an object with "keys"; any other object is passed to the value's own
    // parser, which then reports the wrong kind.
    return node.raw().is_object() && node.Has("keys");
}

/// Reads the array of a "keys" member, [[t, v], ...], into (time, node-of-v)
/// pairs, checking the shape of each key and that the times increase.
std::vector<std::pair<double, Node>> ParseKeys(const Node& keys, const Composition& comp)
{
    keys.ExpectArray();
    // At least one key is required, so ParseAnimated and ParseParamSetting can take front()
    // without checking.
    if (keys.Size() == 0) {
        keys.Fail("expected at least one key");
    }
    std::vector<std::pair<double, Node>> out;
    for (std::size_t i = 0; i < keys.Size(); ++i) {
        const Node key = keys.Item(i);
        key.ExpectArray(2, "a key [time, value]");
        const double time = ParseSeconds(key.Item(0), comp);
        // Times must strictly increase: a key at the same time as the one before is refused too.
        if (!out.empty() && time <= out.back().first) {
            key.Item(0).Fail("key times must increase: " + Node::Text(time) + " s comes after " +
                             Node::Text(out.back().first) + " s");
        }
        // The value is kept as a Node, unparsed, so the caller's parser can name its place when it
        // fails.
        out.emplace_back(time, key.Item(1));
    }
    return out;
}

/// Reads {"keys": [[t, v], ...]} (see ParseKeys).
std::vector<std::pair<double, Node>> ParseKeyList(const Node& keyed, const Composition& comp)
{
    keyed.ExpectObject({"keys"});
    return ParseKeys(keyed.Member("keys"), comp);
}

// Parses either a plain value or {"keys": [...]} with the same per-value parser, so every check on
// a value applies equally to each key.
template <class T>
Animated<T> ParseAnimated(const Node& node, const Composition& comp,
                          const std::function<T(const Node&)>& parse)
{
    Animated<T> out;
    if (!IsKeyed(node)) {
        out.value = parse(node);
        return out;
    }
    for (const auto& [time, value] : ParseKeyList(node, comp)) {
        out.keys.emplace_back(time, parse(value));
    }
    // With keys, `value` takes the first key's value, so a reader of `value` alone sees what the
    // value holds before the first key.
    out.value = out.keys.front().second;
    return out;
}

Vec2 ParseVec2(const Node& node)
{
    node.ExpectArray(2, "[x, y]");
    return Vec2{node.Item(0).Number(), node.Item(1).Number()};
}

Vec3 ParseVec3(const Node& node)
{
    node.ExpectArray(3, "[x, y, z]");
    return Vec3{node.Item(0).Number(), node.Item(1).Number(), node.Item(2).Number()};
}

Color ParseColor(const Node& node)
{
    node.ExpectArray();
    // Three or four channels are accepted; any other length is refused with the length found.
    if (node.Size() != 3 && node.Size() != 4) {
        node.Fail("expected a colour [r, g, b] or [r, g, b, a], found an array of " +
                  std::to_string(node.Size()));
    }
    Color c;
    c.red = node.Item(0).Number(0, 1);
    c.green = node.Item(1).Number(0, 1);
    c.blue = node.Item(2).Number(0, 1);
    // Alpha defaults to fully opaque when only three channels are given.
    c.alpha = node.Size() == 4 ? node.Item(3).Number(0, 1) : 1.0;
    return c;
}

// ---------------------------------------------------------------------------
// Composition and camera

// A frame rate, of the composition or of a source that keeps its own.
double FrameRateAt(const Node& rate)
{
    const double frameRate = rate.Number();
    // Zero and negative rates are refused; kMaxFrameRate itself is allowed.
    if (frameRate <= 0 || frameRate > kMaxFrameRate) {
        rate.Fail("expected a frame rate above 0 and at most " + Node::Text(kMaxFrameRate) + ", found " +
                  Node::Text(frameRate));
    }
    return frameRate;
}

Composition ParseComposition(const Node& node)
{
    node.ExpectObject({"width", "height", "frame_rate", "duration", "bit_depth", "camera"});
    Composition comp;
    comp.width = node.Member("width").Integer(1, kMaxSide);
    comp.height = node.Member("height").Integer(1, kMaxSide);
    const Node rate = node.Member("frame_rate");
    comp.frame_rate = FrameRateAt(rate);
    // CheckTime divides nothing but multiplies by this scale, so a scale of 0 would let every time
    // pass: 0.004 fps gives 0.4, rounded to 0, and is refused, while 0.01 fps gives 1.
    if (std::round(comp.frame_rate * 100.0) < 1) {
        rate.Fail("the frame rate is too small for the host's time scale (frame rate x 100 rounds to 0)");
    }
    const Node duration = node.Member("duration");
    // comp.frame_rate is already set, which CheckTime needs for this duration.
    comp.duration = ParsePositiveSeconds(duration, comp);
    // The product is compared before rounding up; 40001 s at 25 fps would be 1000025 frames and is
    // refused.
    if (comp.duration * comp.frame_rate > kMaxFrameCount) {
        const auto frames = static_cast<long long>(std::ceil(comp.duration * comp.frame_rate));
        duration.Fail("the composition would hold " + std::to_string(frames) + " frames, more than " +
                      std::to_string(kMaxFrameCount));
    }
    if (node.Has("bit_depth")) {
        const Node depth = node.Member("bit_depth");
        comp.bit_depth = depth.Integer(8, 16);
        // Integer(8, 16) still lets 9 to 15 through; this narrows the value to 8 or 16.
        if (comp.bit_depth != 8 && comp.bit_depth != 16) {
            depth.Fail("expected 8 or 16, found " + std::to_string(comp.bit_depth));
        }
    }
    return comp;
}

CameraLayer ParseCamera(const Node& node, const Composition& comp, int default_id)
{
    node.ExpectObject({"id", "name", "offset", "in_point", "duration", "position", "point_of_interest",
                       "orientation", "zoom"});
    CameraLayer camera;
    camera.where = node.where();
    // default_id is chosen by ParseScene as one above the largest layer id.
    camera.id = node.Has("id") ? node.Member("id").Integer(1, std::numeric_limits<int>::max()) : default_id;
    camera.name = node.Has("name") ? node.Member("name").String() : "Camera";
    camera.offset = node.Has("offset") ? ParseSeconds(node.Member("offset"), comp) : 0.0;
    camera.in_point = node.Has("in_point") ? ParseSeconds(node.Member("in_point"), comp) : 0.0;
    camera.duration =
        node.Has("duration") ? ParsePositiveSeconds(node.Member("duration"), comp) : comp.duration;

    // Unset members describe the default camera: centred, looking straight at
    // the image plane from the distance of a 50 mm lens on 36 mm film.
    const double distance = comp.width * 50.0 / 36.0;
    // Defaults are set before the members are read, so an absent member keeps them and a present
    // one replaces the whole Animated value.
    camera.zoom.value = distance;
    camera.position.value = Vec3{comp.width / 2.0, comp.height / 2.0, -distance};
    if (node.Has("zoom")) {
        camera.zoom = ParseAnimated<double>(node.Member("zoom"), comp, [](const Node& n) {
            const double zoom = n.Number();
            if (zoom <= 0) {
                n.Fail("expected a zoom above 0 pixels, found " + Node::Text(zoom));
            }
            return zoom;
        });
    }
    if (node.Has("position")) {
        camera.position = ParseAnimated<Vec3>(node.Member("position"), comp, ParseVec3);
    }
    if (node.Has("point_of_interest")) {
        // Left empty when absent, so the camera's axes then come from orientation alone;
        // orientation itself defaults to zero angles.
        camera.point_of_interest = ParseAnimated<Vec3>(node.Member("point_of_interest"), comp, ParseVec3);
    }
    if (node.Has("orientation")) {
        camera.orientation = ParseAnimated<Vec3>(node.Member("orientation"), comp, ParseVec3);
    }
    return camera;
}

// ---------------------------------------------------------------------------
// Layers and their sources

std::string ResolvePath(const std::string& folder, const std::string& path)
{
    const fs::path p(path);
    // An absolute path, or one with no folder to join, is only normalised.
    if (p.is_absolute() || folder.empty()) {
        return p.lexically_normal().string();
    }
    // Joined and normalised lexically, without touching the disk: folder "scenes" and
    // "../img/a.png" give "img/a.png".
    return (fs::path(folder) / p).lexically_normal().string();
}

void ReadSizeAt(const Node& node, const std::string& file, int* width, int* height)
{
    try {
        host::ReadPngSize(file, width, height);
    } catch (const host::PngError& error) {
        // The PNG reader's message becomes a SceneError at the member that named the file.
        node.Fail(error.what());
    }
}

int ParseSide(const Node& node, const char* key, int fallback)
{
    // Sides are bounded by kMaxSide like the composition's; an absent side takes the fallback.
    return node.Has(key) ? node.Member(key).Integer(1, kMaxSide) : fallback;
}

LayerSource ParseSource(const Node& node, const Context& context)
{
    const Composition& comp = context.comp;
    // The type is read before ExpectObject, since the members allowed depend on it.
    const std::string type = node.Member("type").String();
    LayerSource source;
    source.where = node.where();
    if (type == "solid") {
        node.ExpectObject({"type", "color", "width", "height"});
        source.kind = SourceKind::Solid;
        source.color = ParseColor(node.Member("color"));
        source.width = ParseSide(node, "width", comp.width);
        source.height = ParseSide(node, "height", comp.height);
    } else if (type == "image") {
        node.ExpectObject({"type", "path"});
        source.kind = SourceKind::Image;
        const Node path = node.Member("path");
        source.path = ResolvePath(context.folder, path.PathString());
        // An image's size comes from its file at load, so a missing or unreadable file fails here,
        // at the "path" member.
        ReadSizeAt(path, source.path, &source.width, &source.height);
    } else if (type == "sequence") {
        node.ExpectObject({"type", "pattern", "first", "count", "frame_rate"});
        source.kind = SourceKind::Sequence;
        const Node pattern = node.Member("pattern");
        const std::string given = pattern.PathString();
        // CheckSequencePattern returns the problem text, if any, so the failure is reported at the
        // "pattern" member.
        if (auto problem = CheckSequencePattern(given)) {
            pattern.Fail(*problem);
        }
        const fs::path as_path(given);
        // The folder prefix goes through EscapeForPattern and the given pattern does not, because
        // only the given part holds the frame conversion; joining with "" adds the trailing
        // separator.
        source.pattern = as_path.is_absolute() || context.folder.empty()
                             ? given
                             : EscapeForPattern((fs::path(context.folder) / "").string()) + given;
        source.first = node.Has("first") ? node.Member("first").Integer(0, 999999999) : 0;
        source.count = node.Member("count").Integer(1, 999999999);
        // Summed as long long so the check itself cannot overflow an int: first 999999990 with
        // count 20 would end at 1000000009 and is refused.
        if (static_cast<long long>(source.first) + source.count - 1 > 999999999LL) {
            node.Member("count").Fail("the last frame number would be past 999999999");
        }
        // A sequence without its own rate plays one file per comp frame.
        source.frame_rate = node.Has("frame_rate") ? FrameRateAt(node.Member("frame_rate")) : comp.frame_rate;
        // The layer's size is its first frame's; later frames are opened when
        // they are shown.
        ReadSizeAt(pattern, FormatSequencePattern(source.pattern, source.first), &source.width,
                   &source.height);
    } else if (type == "generated") {
        node.ExpectObject({"type", "generator", "width", "height", "color", "frame_rate"});
        source.kind = SourceKind::Generated;
        const Node generator = node.Member("generator");
        source.generator = generator.String();
        // Only "clock" and "disc" are known; anything else is refused here rather than at render
        // time.
        if (source.generator != "clock" && source.generator != "disc") {
            generator.Fail("unknown generator \"" + ShortText(source.generator) +
                           "\" (expected \"clock\" or \"disc\")");
        }
        source.width = ParseSide(node, "width", comp.width);
        source.height = ParseSide(node, "height", comp.height);
        // A generated picture without a colour is drawn in opaque white.
        source.color = node.Has("color") ? ParseColor(node.Member("color")) : Color{1, 1, 1, 1};
        source.frame_rate = node.Has("frame_rate") ? FrameRateAt(node.Member("frame_rate")) : comp.frame_rate;
    } else {
        node.Member("type").Fail("unknown source type \"" + ShortText(type) +
                                 "\" (expected \"solid\", \"image\", \"sequence\" or \"generated\")");
    }
    return source;
}

Layer ParseLayer(const Node& node, const Context& context)
{
    node.ExpectObject({"id", "name", "offset", "in_point", "duration", "source"});
    const Composition& comp = context.comp;
    Layer layer;
    layer.where = node.where();
    layer.id = node.Member("id").Integer(1, std::numeric_limits<int>::max());
    layer.name = node.Has("name") ? node.Member("name").String() : "Layer " + std::to_string(layer.id);
    layer.offset = node.Has("offset") ? ParseSeconds(node.Member("offset"), comp) : 0.0;
    layer.in_point = node.Has("in_point") ? ParseSeconds(node.Member("in_point"), comp) : 0.0;
    // The source is parsed before the duration, whose default depends on the source's kind.
    layer.source = ParseSource(node.Member("source"), context);
    if (node.Has("duration")) {
        layer.duration = ParsePositiveSeconds(node.Member("duration"), comp);
    } else if (layer.source.kind == SourceKind::Sequence) {
        // A sequence lasts as long as its files at its own rate: 50 frames at 25 fps give 2
        // seconds.
        layer.duration = layer.source.count / layer.source.frame_rate;
    } else {
        layer.duration = comp.duration;
    }
    return layer;
}

// ---------------------------------------------------------------------------
// Masks

BezierVertex ParseVertex(const Node& node)
{
    BezierVertex v;
    // A vertex is either a bare [x, y], which leaves the tangents at BezierVertex's defaults, or
    // an object that may also give "in" and "out".
    if (node.raw().is_array()) {
        node.ExpectArray(2, "a vertex [x, y] or {\"x\", \"y\", \"in\", \"out\"}");
        v.x = node.Item(0).Number();
        v.y = node.Item(1).Number();
        return v;
    }
    node.ExpectObject({"x", "y", "in", "out"});
    v.x = node.Member("x").Number();
    v.y = node.Member("y").Number();
    if (node.Has("in")) {
        const Vec2 in = ParseVec2(node.Member("in"));
        v.in_x = in.x;
        v.in_y = in.y;
    }
    if (node.Has("out")) {
        const Vec2 out = ParseVec2(node.Member("out"));
        v.out_x = out.x;
        v.out_y = out.y;
    }
    return v;
}

std::vector<BezierVertex> ParseVertices(const Node& node)
{
    node.ExpectArray();
    // An empty shape is refused; every key of an animated shape goes through this check too.
    if (node.Size() == 0) {
        node.Fail("a mask shape needs at least one vertex");
    }
    std::vector<BezierVertex> vertices;
    for (std::size_t i = 0; i < node.Size(); ++i) {
        vertices.push_back(ParseVertex(node.Item(i)));
    }
    return vertices;
}

PF_MaskMode ParseMaskMode(const Node& node)
{
    // The name table is built once, on first use.
    static const std::map<std::string, PF_MaskMode> kModes = {
        {"none", PF_MaskMode_NONE},
        {"add", PF_MaskMode_ADD},
        {"subtract", PF_MaskMode_SUBTRACT},
        {"intersect", PF_MaskMode_INTERSECT},
        {"lighten", PF_MaskMode_LIGHTEN},
        {"darken", PF_MaskMode_DARKEN},
        {"difference", PF_MaskMode_DIFFERENCE},
    };
    const std::string name = node.String();
    const auto found = kModes.find(name);
    if (found == kModes.end()) {
        node.Fail("unknown mask mode \"" + ShortText(name) +
                  "\" (expected \"none\", \"add\", \"subtract\", \"intersect\", \"lighten\", \"darken\" or "
                  "\"difference\")");
    }
    return found->second;
}

Mask ParseMask(const Node& node, std::size_t index, const Composition& comp)
{
    node.ExpectObject({"name", "closed", "mode", "inverted", "feather", "opacity", "shape"});
    Mask mask;
    mask.where = node.where();
    // Unnamed masks are numbered from 1, so the first is "Mask 1".
    mask.name = node.Has("name") ? node.Member("name").String() : "Mask " + std::to_string(index + 1);
    mask.closed = node.Has("closed") ? node.Member("closed").Bool() : true;
    mask.mode = node.Has("mode") ? ParseMaskMode(node.Member("mode")) : PF_MaskMode_ADD;
    mask.inverted = node.Has("inverted") ? node.Member("inverted").Bool() : false;
    if (node.Has("feather")) {
        mask.feather = ParseAnimated<Vec2>(node.Member("feather"), comp, [](const Node& n) {
            const Vec2 f = ParseVec2(n);
            if (f.x < 0 || f.y < 0) {
                n.Fail("feather radii cannot be negative");
            }
            return f;
        });
    }
    // Opacity defaults to 100 percent; a given value or key replaces it.
    mask.opacity.value = 100;
    if (node.Has("opacity")) {
        mask.opacity = ParseAnimated<double>(node.Member("opacity"), comp,
                                             [](const Node& n) { return n.Number(0, 100); });
    }

    const Node shape = node.Member("shape");
    const bool closed = mask.closed;
    // The mask's closed flag is captured, so every key's path shares it.
    mask.shape = ParseAnimated<BezierPath>(shape, comp, [closed](const Node& n) {
        return BezierPath{ParseVertices(n), closed};
    });
    if (mask.shape.IsAnimated()) {
        // Keyed shapes are blended vertex by vertex, so they must agree.
        const auto keys = ParseKeyList(shape, comp);
        const std::size_t count = mask.shape.keys.front().second.vertices.size();
        // Every key is compared with the first, so the first differing key is the one reported.
        for (std::size_t k = 1; k < keys.size(); ++k) {
            const std::size_t here = mask.shape.keys[k].second.vertices.size();
            if (here != count) {
                keys[k].second.Fail("this key has " + std::to_string(here) + " vertices, the first key has " +
                                    std::to_string(count) + " (keyed shapes must keep their vertex count)");
            }
        }
    }
    return mask;
}

// ---------------------------------------------------------------------------
// Effect and render settings

ParamSetting ParseParamSetting(const Node& node, const Composition& comp)
{
    node.ExpectObject({"index", "name", "value", "keys"});
    ParamSetting setting;
    setting.where = node.where();
    // Both present and both absent fail alike: exactly one must choose the parameter.
    if (node.Has("index") == node.Has("name")) {
        node.Fail("give either \"index\" or \"name\" to choose the parameter (exactly one of them)");
    }
    if (node.Has("index")) {
        setting.index = node.Member("index").Integer(1, std::numeric_limits<int>::max());
    } else {
        setting.label = node.Member("name").NonEmptyString();
    }
    if (node.Has("value") == node.Has("keys")) {
        node.Fail("give either \"value\" or \"keys\" (exactly one of them)");
    }
    if (node.Has("value")) {
        // Kept as raw JSON; it is checked against the module's parameter definitions later.
        setting.value = node.Member("value").raw();
    } else {
        for (const auto& [time, value] : ParseKeys(node.Member("keys"), comp)) {
            setting.keys.emplace_back(time, value.raw());
        }
        // As in ParseAnimated, `value` takes the first key's value.
        setting.value = setting.keys.front().second;
    }
    return setting;
}

Effect ParseEffect(const Node& node, const Context& context, const std::vector<Layer>& layers)
{
    node.ExpectObject({"module", "layer", "params"});
    Effect effect;
    effect.where = node.where();
    effect.module = node.Member("module").PathString();
    // Only names that look like paths are resolved against the scene's folder; plain module names
    // are left for the search in module folders.
    if (IsModulePath(effect.module)) {
        effect.module = ResolvePath(context.folder, effect.module);
    }
    const Node layer = node.Member("layer");
    effect.layer_id = layer.Integer(1, std::numeric_limits<int>::max());
    // The layers are parsed before the effect, so its layer id can be checked against them here.
    const bool exists =
        std::any_of(layers.begin(), layers.end(), [&](const Layer& l) { return l.id == effect.layer_id; });
    if (!exists) {
        layer.Fail("no layer has the id " + std::to_string(effect.layer_id));
    }
    if (node.Has("params")) {
        const Node params = node.Member("params");
        params.ExpectArray();
        for (std::size_t i = 0; i < params.Size(); ++i) {
            effect.params.push_back(ParseParamSetting(params.Item(i), context.comp));
        }
    }
    return effect;
}

RenderSettings ParseRender(const Node* node, const Composition& comp)
{
    RenderSettings render;
    // CompositionFrameCount is at least 1, so last_frame below is never negative.
    const int frame_count = CompositionFrameCount(comp);
    render.first_frame = 0;
    render.last_frame = frame_count - 1;
    render.bit_depth = comp.bit_depth;
    // Without a "render" member: every frame, downsample 1, high quality and the composition's
    // depth.
    if (node == nullptr) {
        return render;
    }
    node->ExpectObject({"frames", "downsample", "quality", "bit_depth"});
    if (node->Has("frames")) {
        const Node frames = node->Member("frames");
        frames.ExpectArray(2, "[first, last]");
        // Both ends must lie within the composition: 2 s at 25 fps allows frames 0 to 49.
        render.first_frame = frames.Item(0).Integer(0, frame_count - 1);
        render.last_frame = frames.Item(1).Integer(0, frame_count - 1);
        if (render.last_frame < render.first_frame) {
            frames.Fail("the last frame (" + std::to_string(render.last_frame) +
                        ") comes before the first (" + std::to_string(render.first_frame) + ")");
        }
    }
    if (node->Has("downsample")) {
        render.downsample = node->Member("downsample").Integer(1, kMaxDownsample);
    }
    if (node->Has("quality")) {
        const Node quality = node->Member("quality");
        const std::string name = quality.String();
        if (name == "high") {
            render.quality = PF_Quality_HI;
        } else if (name == "draft") {
            // "draft" selects PF_Quality_LO; only "high" and "draft" are accepted.
            render.quality = PF_Quality_LO;
        } else {
            quality.Fail("unknown quality \"" + ShortText(name) + "\" (expected \"high\" or \"draft\")");
        }
    }
    if (node->Has("bit_depth")) {
        const Node depth = node->Member("bit_depth");
        // As for the composition, Integer(8, 16) is narrowed to 8 or 16 below.
        render.bit_depth = depth.Integer(8, 16);
        if (render.bit_depth != 8 && render.bit_depth != 16) {
            depth.Fail("expected 8 or 16, found " + std::to_string(render.bit_depth));
        }
    }
    return render;
}

/// Every picture of the render (the composition, each layer) becomes a world
/// at the render's size and depth: one the host cannot make is refused here
/// rather than after a render has started.
void CheckWorldSize(const RenderSettings& render, int full_width, int full_height, const Location& where,
                    const char* what)
{
    // Sides are reduced as the renderer reduces them, so 1920 at downsample 3 is checked as 640.
    const int width = DownsampledSide(full_width, render.downsample);
    const int height = DownsampledSide(full_height, render.downsample);
    const host::BitDepth depth = render.bit_depth == 16 ? host::BitDepth::Sixteen : host::BitDepth::Eight;
    if (!host::WorldFits(width, height, depth)) {
        // Bytes are divided by 1u << 30 to report the size in GiB.
        const double gib = static_cast<double>(host::PixelBytes(width, height, depth)) / (1u << 30);
        throw SceneError(where, std::string(what) + " renders as " + std::to_string(width) + "x" +
                                    std::to_string(height) + " pixels at " +
                                    std::to_string(render.bit_depth) + " bits, " + Node::Text(gib) +
                                    " GiB, past the host's largest picture (" +
                                    std::to_string(host::kMaxWorldBytes >> 30) + " GiB, sides up to " +
                                    std::to_string(host::kMaxWorldSide) + ")");
    }
}

}  // namespace

// Rounds the frame count up, so a partial last frame still counts, and returns at least 1.
int CompositionFrameCount(const Composition& comp)
{
    // The small allowance keeps 2 s at 29.97 fps (59.94 frames) at 60 frames
    // but 2 s at 25 fps at exactly 50, despite rounding in the product.
    const double frames = comp.duration * comp.frame_rate;
    // Durations are always above 0 after parsing, but the max keeps the result at least one frame
    // whatever the product rounds to.
    return std::max(1, static_cast<int>(std::ceil(frames - 1e-9)));
}

Scene ParseScene(const std::string& text, const std::string& file, const std::string& folder)
{
    json document;
    try {
        document = ParseStrictJson(text);
    } catch (const JsonSyntaxError& error) {
        // Syntax errors with a line are reported by line and column; others are located by the
        // JSON pointer the parser reports.
        if (error.line > 0) {
            throw SceneError(file + ": line " + std::to_string(error.line) + ", column " +
                             std::to_string(error.column) + ": malformed JSON: " + error.what());
        }
        throw SceneError(Location{file, error.pointer}, error.what());
    }

    const Node root(document, "", file);
    root.ExpectObject({"composition", "layers", "masks", "effect", "render"});

    Scene scene;
    scene.file = file;
    scene.folder = folder;
    Context context;
    context.folder = folder;
    // Parsed first, since layers, camera, masks and params all read its frame rate, and sources
    // and the camera read its size.
    context.comp = ParseComposition(root.Member("composition"));

    const Node layers = root.Member("layers");
    layers.ExpectArray();
    if (layers.Size() == 0) {
        layers.Fail("a scene needs at least one layer");
    }
    // Maps each layer id to its pointer, so a duplicate can name where the id was first used.
    std::map<int, std::string> id_places;
    for (std::size_t i = 0; i < layers.Size(); ++i) {
        Layer layer = ParseLayer(layers.Item(i), context);
        // place is the iterator to the existing or new entry; inserted is false when the id was
        // already taken.
        const auto [place, inserted] = id_places.emplace(layer.id, layer.where.pointer + "/id");
        if (!inserted) {
            layers.Item(i).Member("id").Fail("duplicate layer id " + std::to_string(layer.id) + " (also at " +
                                             place->second + ")");
        }
        scene.layers.push_back(std::move(layer));
    }

    const Node comp_node = root.Member("composition");
    if (comp_node.Has("camera")) {
        const Node camera_node = comp_node.Member("camera");
        // The map is non-empty because a scene must have a layer, and its last key is the largest
        // id.
        const int largest_id = id_places.rbegin()->first;
        // One above int's maximum cannot exist, so the camera must then be given its own id.
        if (largest_id == std::numeric_limits<int>::max() && !camera_node.Has("id")) {
            camera_node.Fail("give the camera an \"id\": the layer ids leave none above " +
                             std::to_string(largest_id) + " for it");
        }
        const int default_id = largest_id + 1;
        CameraLayer camera = ParseCamera(comp_node.Member("camera"), context.comp, default_id);
        const auto found = id_places.find(camera.id);
        // The camera shares the layers' id space, so its id, given or defaulted, must differ from
        // every layer's.
        if (found != id_places.end()) {
            comp_node.Member("camera").Member("id").Fail("duplicate layer id " + std::to_string(camera.id) +
                                                         " (also at " + found->second + ")");
        }
        // Stored into the context's comp, which is then copied whole into the scene.
        context.comp.camera = std::move(camera);
    }
    scene.comp = context.comp;

    if (root.Has("masks")) {
        const Node masks = root.Member("masks");
        masks.ExpectArray();
        for (std::size_t i = 0; i < masks.Size(); ++i) {
            // Masks only read the comp's frame rate, for their key times.
            scene.masks.push_back(ParseMask(masks.Item(i), i, scene.comp));
        }
    }

    // Parsed after the layers so its layer id can be checked, and after the comp so its key times
    // can be.
    scene.effect = ParseEffect(root.Member("effect"), context, scene.layers);

    if (root.Has("render")) {
        const Node render = root.Member("render");
        scene.render = ParseRender(&render, scene.comp);
    } else {
        scene.render = ParseRender(nullptr, scene.comp);
    }

    // World sizes are checked last, once the render's downsample and depth are known.
    CheckWorldSize(scene.render, scene.comp.width, scene.comp.height,
                   Location{file, comp_node.where().pointer}, "the composition");
    for (const Layer& layer : scene.layers) {
        // Each layer's source is checked at its own size, which may differ from the composition's.
        CheckWorldSize(scene.render, layer.source.width, layer.source.height, layer.source.where,
                       "the layer");
    }
    return scene;
}

namespace {

// A scene is a page of text; reading stops one byte past the limit, so a huge
// file (or a device that never ends) is refused at once instead of being
// parsed for seconds. It is read in chunks, so that a scene costs memory for
// its own size, not for the limit.
std::string ReadSceneText(std::istream& in, const std::string& path)
{
    // Reads proceed in 64 KiB chunks, so the string grows with the file and not to the limit at
    // once.
    constexpr std::size_t kChunkBytes = std::size_t{64} << 10;
    std::string text;
    // The loop stops once more than the limit has been read, so at most kMaxSceneFileBytes + 1
    // bytes are ever read.
    while (text.size() <= kMaxSceneFileBytes) {
        const std::size_t before = text.size();
        // The last chunk is trimmed so that the total never passes the limit plus one byte.
        const std::size_t wanted = std::min(kChunkBytes, kMaxSceneFileBytes + 1 - before);
        text.resize(before + wanted);
        in.read(&text[before], static_cast<std::streamsize>(wanted));
        // Shrinks back to what was actually read; a short read at the end of the file leaves only
        // its own bytes.
        text.resize(before + static_cast<std::size_t>(in.gcount()));
        // bad() means a read error; end of file alone only sets eof and fail, which the next check
        // treats as the end.
        if (in.bad()) {
            throw SceneError(path + ": cannot read the scene file");
        }
        if (!in) {
            break;  // the end of the file
        }
    }
    // Having read one byte past the limit is what tells a file that is too large from one exactly
    // at it.
    if (text.size() > kMaxSceneFileBytes) {
        throw SceneError(path + ": the scene file is larger than " +
                         std::to_string(kMaxSceneFileBytes >> 20) + " MiB");
    }
    return text;
}

}  // namespace

Scene LoadScene(const std::string& path)
{
    // Binary mode passes the bytes on as they are, with no line-ending translation.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::error_code ec;
        // The error_code form never throws, so a failing existence check only drops the "no such
        // file" detail.
        const bool exists = fs::exists(path, ec);
        throw SceneError(path + ": cannot open the scene file" + (exists ? "" : ": no such file"));
    }
    const std::string text = ReadSceneText(in, path);
    std::string folder = fs::path(path).parent_path().string();
    if (folder.empty()) {
        // A bare file name has an empty parent, and "." stands for the current directory instead;
        // ResolvePath then normalises "./x" to "x".
        folder = ".";
    }
    return ParseScene(text, path, folder);
}

}  // namespace quillet::scene
