/*
 * Tests the scene loader: a JSON scene text is parsed into a Scene with its defaults filled in,
 * bad input is refused with a SceneError that names a file and a JSON pointer, scene files are
 * loaded with relative paths resolved against their own folder, and the sequence pattern helpers
 * format and match frame names. The SceneLoaderTest fixture writes brush.png into its TempFolder
 * before any parse, because the image layer of BaseScene reads its size from that file. Parse then
 * hands the dumped JSON to ParseScene under the name "scene.json", with the folder as the base for
 * relative paths. The bad-input cases each take a fresh BaseScene, change one thing and check both
 * the message and the place it names.
 */
#include "host/scene/SceneLoader.h"

#include "host/image/PngIO.h"
#include "host/scene/SequencePattern.h"
#include "tests/scene/TestFiles.h"

#include <gtest/gtest.h>

#include <functional>

namespace quillet::scene {
namespace {

using nlohmann::json;
using quillet::testing::TempFolder;

// A small scene that uses every kind of element; the bad-input cases below
// each break one thing in it.
json BaseScene()
{
    // Composition of 2 s at 25 fps, so valid frame numbers run from 0 to 49. Layer 3 and the
    // second mask give no name, so they exercise the defaults. The image layer's path is relative
    // and only resolves once the fixture has written brush.png.
    return json::parse(R"({
      "composition": {"width": 64, "height": 48, "frame_rate": 25, "duration": 2},
      "layers": [
        {"id": 1, "name": "Paper", "source": {"type": "solid", "color": [1, 1, 1]}},
        {"id": 2, "name": "Brush", "offset": 0.5, "in_point": 0.25, "duration": 1,
         "source": {"type": "generated", "generator": "disc", "width": 9, "height": 7, "color": [0, 0, 1, 0.5]}},
        {"id": 3, "source": {"type": "image", "path": "brush.png"}}
      ],
      "masks": [
        {"name": "Stroke", "closed": false, "mode": "subtract", "inverted": true, "feather": [2, 3], "opacity": 80,
         "shape": [[4, 40], {"x": 32, "y": 8, "in": [-10, 0], "out": [10, 0]}, [60, 40]]},
        {"shape": {"keys": [[0, [[0, 0], [10, 0], [10, 10]]], [1, [[5, 5], [15, 5], [15, 15]]]]}}
      ],
      "effect": {"module": "Quillet", "layer": 1, "params": [
        {"name": "Brush", "value": 2},
        {"index": 4, "keys": [[0, 5], [1.5, 40]]}
      ]},
      "render": {"frames": [2, 5], "downsample": 2, "quality": "draft", "bit_depth": 16}
    })");
}

// Each test gets its own fixture, so its own TempFolder and its own brush.png.
class SceneLoaderTest : public ::testing::Test {
protected:
    SceneLoaderTest()
    {
        // A 5 by 4 picture; only its size is checked, as the image layer's width and height.
        host::Image brush(5, 4, host::BitDepth::Eight);
        host::WritePng(brush, folder.File("brush.png"));
    }

    // The "scene.json" name is what every message starts with, and the folder is where relative
    // paths such as brush.png are looked up.
    Scene Parse(const json& document) const
    {
        return ParseScene(document.dump(2), "scene.json", folder.path().string());
    }

    // Members are built before the constructor body runs, so the folder exists when brush.png is
    // written into it.
    TempFolder folder;
};

// Guards against members read into the wrong fields, defaults not applied and
// relative paths not resolved against the scene's folder.
TEST_F(SceneLoaderTest, ReadsEveryElementOfAScene)
{
    const Scene scene = Parse(BaseScene());
    EXPECT_EQ(scene.comp.width, 64);
    EXPECT_EQ(scene.comp.height, 48);
    EXPECT_DOUBLE_EQ(scene.comp.frame_rate, 25);
    // The composition gives no bit_depth, so the default of 8 shows here.
    EXPECT_EQ(scene.comp.bit_depth, 8);
    EXPECT_FALSE(scene.comp.camera.has_value());

    ASSERT_EQ(scene.layers.size(), 3u);
    const Layer& paper = scene.layers[0];
    EXPECT_EQ(paper.source.kind, SourceKind::Solid);
    EXPECT_EQ(paper.source.width, 64) << "a solid defaults to the composition's size";
    EXPECT_DOUBLE_EQ(paper.duration, 2) << "a layer lasts as long as the composition by default";
    const Layer& brush = scene.layers[1];
    EXPECT_EQ(brush.name, "Brush");
    EXPECT_DOUBLE_EQ(brush.offset, 0.5);
    EXPECT_DOUBLE_EQ(brush.in_point, 0.25);
    EXPECT_EQ(brush.source.generator, "disc");
    EXPECT_DOUBLE_EQ(brush.source.color.alpha, 0.5);
    // The place is kept as a JSON pointer with zero-based array indices: the second layer is
    // /layers/1.
    EXPECT_EQ(brush.source.where.pointer, "/layers/1/source");
    const Layer& image = scene.layers[2];
    // A layer without a name is named after its id, here 3.
    EXPECT_EQ(image.name, "Layer 3");
    // The relative "brush.png" comes back joined to the fixture's folder.
    EXPECT_EQ(image.source.path, (folder.path() / "brush.png").string());
    EXPECT_EQ(image.source.width, 5) << "an image's size comes from its file";
    EXPECT_EQ(image.source.height, 4);

    ASSERT_EQ(scene.masks.size(), 2u);
    const Mask& stroke = scene.masks[0];
    EXPECT_FALSE(stroke.closed);
    // The mask's "closed": false is carried into its shape value as well.
    EXPECT_FALSE(stroke.shape.value.closed);
    EXPECT_EQ(stroke.mode, PF_MaskMode_SUBTRACT);
    EXPECT_TRUE(stroke.inverted);
    EXPECT_DOUBLE_EQ(stroke.feather.value.y, 3);
    EXPECT_DOUBLE_EQ(stroke.opacity.value, 80);
    ASSERT_EQ(stroke.shape.value.vertices.size(), 3u);
    EXPECT_DOUBLE_EQ(stroke.shape.value.vertices[1].in_x, -10);
    EXPECT_DOUBLE_EQ(stroke.shape.value.vertices[1].out_x, 10);
    const Mask& keyed = scene.masks[1];
    // An unnamed mask is named by its one-based position: the second is "Mask 2".
    EXPECT_EQ(keyed.name, "Mask 2");
    // With no members given, a mask defaults to closed, add mode and opacity 100.
    EXPECT_TRUE(keyed.closed);
    EXPECT_EQ(keyed.mode, PF_MaskMode_ADD);
    EXPECT_DOUBLE_EQ(keyed.opacity.value, 100);
    ASSERT_EQ(keyed.shape.keys.size(), 2u);
    EXPECT_DOUBLE_EQ(keyed.shape.keys[1].first, 1);
    EXPECT_DOUBLE_EQ(keyed.shape.keys[1].second.vertices[2].y, 15);

    EXPECT_EQ(scene.effect.module, "Quillet");
    EXPECT_EQ(scene.effect.layer_id, 1);
    ASSERT_EQ(scene.effect.params.size(), 2u);
    EXPECT_EQ(scene.effect.params[0].label, "Brush");
    // A parameter chosen by name keeps index -1; one chosen by index keeps its number.
    EXPECT_EQ(scene.effect.params[0].index, -1);
    EXPECT_EQ(scene.effect.params[0].value, json(2));
    EXPECT_EQ(scene.effect.params[1].index, 4);
    ASSERT_EQ(scene.effect.params[1].keys.size(), 2u);
    EXPECT_DOUBLE_EQ(scene.effect.params[1].keys[1].first, 1.5);
    EXPECT_EQ(scene.effect.params[1].keys[1].second, json(40));
    // ToString joins the file name and the pointer with ": ", the form every SceneError message
    // starts with.
    EXPECT_EQ(scene.effect.params[1].where.ToString(), "scene.json: /effect/params/1");

    EXPECT_EQ(scene.render.first_frame, 2);
    EXPECT_EQ(scene.render.last_frame, 5);
    EXPECT_EQ(scene.render.downsample, 2);
    // "draft" maps to PF_Quality_LO; the default, seen in the next test, is PF_Quality_HI.
    EXPECT_EQ(scene.render.quality, PF_Quality_LO);
    EXPECT_EQ(scene.render.bit_depth, 16);
}

// Guards against render defaults that skip the last partial frame or ignore
// the composition's depth, and against a camera without defaults.
TEST_F(SceneLoaderTest, DefaultsForRenderAndCamera)
{
    json doc = BaseScene();
    doc.erase("render");
    // 1.01 s at 25 fps is 25.25 frames, so 26 frames counting the partial last one, numbered 0 to
    // 25.
    doc["composition"]["duration"] = 1.01;
    // Render has no bit_depth here, so it must take this 16 from the composition.
    doc["composition"]["bit_depth"] = 16;
    // The camera gives only zoom keys and a point of interest; its id and position come from
    // defaults.
    doc["composition"]["camera"] = json::parse(R"({"zoom": {"keys": [[0, 100], [1, 200]]},
                                                   "point_of_interest": [32, 24, 0]})");
    const Scene scene = Parse(doc);
    EXPECT_EQ(scene.render.first_frame, 0);
    EXPECT_EQ(scene.render.last_frame, 25) << "1.01 s at 25 fps is 26 frames, the last one partial";
    EXPECT_EQ(scene.render.downsample, 1);
    EXPECT_EQ(scene.render.quality, PF_Quality_HI);
    EXPECT_EQ(scene.render.bit_depth, 16);
    ASSERT_TRUE(scene.comp.camera.has_value());
    const CameraLayer& camera = *scene.comp.camera;
    // Layers use ids 1 to 3, so 4 is the first free id.
    EXPECT_EQ(camera.id, 4) << "the camera takes the next free layer id";
    // The default x is 32, half the composition's width of 64.
    EXPECT_DOUBLE_EQ(camera.position.value.x, 32);
    // Expected z is -64 × 50 / 36, about -88.89, compared to 1e-9 because the quotient is not
    // exact in binary.
    EXPECT_NEAR(camera.position.value.z, -64 * 50.0 / 36.0, 1e-9);
    EXPECT_EQ(camera.zoom.keys.size(), 2u);
    ASSERT_TRUE(camera.point_of_interest.has_value());
    EXPECT_DOUBLE_EQ(camera.point_of_interest->value.y, 24);

    // 2 s at 25 fps is exactly 50 frames; 2 s at 29.97 fps is 59.94 frames, counted as 60 since a
    // partial frame counts.
    EXPECT_EQ(CompositionFrameCount(Composition{1, 1, 25, 2, 8, {}}), 50);
    EXPECT_EQ(CompositionFrameCount(Composition{1, 1, 29.97, 2, 8, {}}), 60);
}

// One bad-input case: change edits a copy of BaseScene, and pointer "/" stands for the document
// root, whose stored pointer is empty.
struct BadCase {
    const char* name;
    std::function<void(json&)> change;
    const char* pointer;   // where the message must point
    const char* fragment;  // what it must say
};

// Guards against bad input that is accepted, that is refused without naming
// the place, or that names the wrong place.
TEST_F(SceneLoaderTest, EveryKindOfBadInputNamesItsPlace)
{
    // Every case breaks a single thing so that only that place can be named; for example 2 s at 25
    // fps bounds frames to 0..49 in "frame past the end".
    const std::vector<BadCase> cases = {
        {"missing composition", [](json& d) { d.erase("composition"); }, "/",
         "missing member \"composition\""},
        {"missing width", [](json& d) { d["composition"].erase("width"); }, "/composition",
         "missing member \"width\""},
        {"negative size", [](json& d) { d["composition"]["width"] = -4; }, "/composition/width",
         "from 1 to 30000"},
        {"fractional size", [](json& d) { d["composition"]["height"] = 4.5; }, "/composition/height",
         "expected an integer"},
        {"size as string", [](json& d) { d["composition"]["width"] = "64"; }, "/composition/width",
         "found the string \"64\""},
        {"zero frame rate", [](json& d) { d["composition"]["frame_rate"] = 0; }, "/composition/frame_rate",
         "above 0"},
        {"zero duration", [](json& d) { d["composition"]["duration"] = 0; }, "/composition/duration",
         "above 0"},
        {"huge duration", [](json& d) { d["composition"]["duration"] = 1e7; }, "/composition/duration",
         "time range"},
        {"bit depth 12", [](json& d) { d["composition"]["bit_depth"] = 12; }, "/composition/bit_depth",
         "8 or 16"},
        {"typo in a member", [](json& d) { d["composition"]["widht"] = 3; }, "/composition/widht",
         "unknown member \"widht\""},
        {"no layers", [](json& d) { d["layers"] = json::array(); }, "/layers", "at least one layer"},
        {"duplicate layer id", [](json& d) { d["layers"][2]["id"] = 1; }, "/layers/2/id",
         "duplicate layer id 1 (also at /layers/0/id)"},
        {"camera id taken",
         [](json& d) {
             // A camera given only id 2 collides with the Brush layer's id.
             d["composition"]["camera"] = {{"id", 2}};
         },
         "/composition/camera/id", "duplicate layer id 2"},
        {"layer id zero", [](json& d) { d["layers"][0]["id"] = 0; }, "/layers/0/id", "from 1 to"},
        {"unknown source", [](json& d) { d["layers"][0]["source"]["type"] = "video"; },
         "/layers/0/source/type", "unknown source type \"video\""},
        {"colour out of range",
         [](json& d) {
             // Green is 2, so the message points at the element /color/1, not the whole array.
             d["layers"][0]["source"]["color"] = {1, 2, 0};
         },
         "/layers/0/source/color/1", "from 0 to 1"},
        {"colour of two",
         [](json& d) {
             // A two-element colour is refused at the array itself, since no single element is
             // wrong.
             d["layers"][0]["source"]["color"] = {1, 0};
         },
         "/layers/0/source/color", "[r, g, b]"},
        {"solid zero width", [](json& d) { d["layers"][0]["source"]["width"] = 0; }, "/layers/0/source/width",
         "from 1"},
        {"unknown generator", [](json& d) { d["layers"][1]["source"]["generator"] = "plasma"; },
         "/layers/1/source/generator", "unknown generator"},
        {"missing image", [](json& d) { d["layers"][2]["source"]["path"] = "gone.png"; },
         "/layers/2/source/path", "gone.png: cannot open"},
        {"bad pattern",
         [](json& d) {
             // "%s" is a conversion, but not an integer one.
             d["layers"][2]["source"] = {{"type", "sequence"}, {"pattern", "f_%s.png"}, {"count", 2}};
         },
         "/layers/2/source/pattern", "not an integer conversion"},
        {"two conversions",
         [](json& d) {
             d["layers"][2]["source"] = {{"type", "sequence"}, {"pattern", "%d_%d.png"}, {"count", 2}};
         },
         "/layers/2/source/pattern", "exactly one"},
        {"missing first frame",
         [](json& d) {
             // The pattern is valid, so the first frame is opened; the name f_000.png shows frame
             // numbering starts at 0 when "first" is not given.
             d["layers"][2]["source"] = {{"type", "sequence"}, {"pattern", "f_%03d.png"}, {"count", 2}};
         },
         "/layers/2/source/pattern", "f_000.png: cannot open"},
        {"zero layer duration", [](json& d) { d["layers"][1]["duration"] = 0; }, "/layers/1/duration",
         "above 0"},
        {"unknown mask mode", [](json& d) { d["masks"][0]["mode"] = "multiply"; }, "/masks/0/mode",
         "unknown mask mode \"multiply\""},
        {"negative feather",
         [](json& d) {
             d["masks"][0]["feather"] = {1, -1};
         },
         "/masks/0/feather", "negative"},
        {"opacity over 100", [](json& d) { d["masks"][0]["opacity"] = 101; }, "/masks/0/opacity",
         "from 0 to 100"},
        {"empty shape", [](json& d) { d["masks"][0]["shape"] = json::array(); }, "/masks/0/shape",
         "at least one vertex"},
        {"vertex of three",
         [](json& d) {
             d["masks"][0]["shape"][0] = {1, 2, 3};
         },
         "/masks/0/shape/0", "vertex"},
        {"keyed vertex counts differ",
         [](json& d) {
             // Adds a fourth vertex to the second key while the first key keeps three.
             d["masks"][1]["shape"]["keys"][1][1].push_back({20, 20});
         },
         "/masks/1/shape/keys/1/1", "4 vertices, the first key has 3"},
        {"key times out of order", [](json& d) { d["masks"][1]["shape"]["keys"][1][0] = 0; },
         "/masks/1/shape/keys/1/0", "must increase"},
        {"key not a pair", [](json& d) { d["effect"]["params"][1]["keys"][0] = {0}; },
         "/effect/params/1/keys/0", "[time, value]"},
        {"effect on a missing layer", [](json& d) { d["effect"]["layer"] = 9; }, "/effect/layer",
         "no layer has the id 9"},
        {"empty module", [](json& d) { d["effect"]["module"] = ""; }, "/effect/module", "non-empty"},
        {"index and name", [](json& d) { d["effect"]["params"][0]["index"] = 2; }, "/effect/params/0",
         "either \"index\" or \"name\""},
        {"neither value nor keys", [](json& d) { d["effect"]["params"][0].erase("value"); },
         "/effect/params/0", "either \"value\" or \"keys\""},
        {"index zero", [](json& d) { d["effect"]["params"][1]["index"] = 0; }, "/effect/params/1/index",
         "from 1"},
        {"frames reversed",
         [](json& d) {
             d["render"]["frames"] = {5, 2};
         },
         "/render/frames", "comes before"},
        {"frame past the end",
         [](json& d) {
             d["render"]["frames"] = {0, 50};
         },
         "/render/frames/1", "from 0 to 49"},
        {"downsample zero", [](json& d) { d["render"]["downsample"] = 0; }, "/render/downsample", "from 1"},
        {"unknown quality", [](json& d) { d["render"]["quality"] = "best"; }, "/render/quality",
         "\"high\" or \"draft\""},
    };
    // Each case starts from a fresh BaseScene so no change leaks into the next case.
    for (const BadCase& c : cases) {
        json doc = BaseScene();
        c.change(doc);
        try {
            Parse(doc);
            // Reached only when Parse throws nothing, which counts as the case being accepted.
            ADD_FAILURE() << c.name << ": accepted";
        } catch (const SceneError& error) {
            const std::string what = error.what();
            const std::string place = std::string("scene.json: ") + c.pointer + ": ";
            // rfind with position 0 only matches at the start, so the message must begin with the
            // file and pointer.
            EXPECT_EQ(what.rfind(place, 0), 0u) << c.name << ": " << what;
            EXPECT_NE(what.find(c.fragment), std::string::npos) << c.name << ": " << what;
            // The root is written "/" in the cases but stored as an empty pointer.
            EXPECT_EQ(error.where().pointer, std::string(c.pointer) == "/" ? "" : c.pointer) << c.name;
        }
    }
}

// Guards against syntax errors without a position and against a member given
// twice silently losing its first value.
TEST_F(SceneLoaderTest, MalformedJsonGivesLineAndColumn)
{
    // Only the start of each message is compared, so the JSON library's own wording after
    // "malformed JSON: " is free to vary.
    const struct {
        std::string text, expected;
    } cases[] = {
        {"{\n  \"composition\": {\n    \"width\": 64,\n  }\n}",
         "scene.json: line 4, column 3: malformed JSON: "},
        {"{\"a\": 1", "scene.json: line 1, column 8: malformed JSON: "},
        {"", "scene.json: line 1, column 1: malformed JSON: "},
        {"{\"layers\": [{\"id\": 1, \"id\": 2}]}", "scene.json: /layers/0/id: member \"id\" appears twice"},
    };
    for (const auto& c : cases) {
        try {
            ParseScene(c.text, "scene.json", folder.path().string());
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (const SceneError& error) {
            EXPECT_EQ(std::string(error.what()).rfind(c.expected, 0), 0u) << error.what();
        }
    }
}

// Guards against a missing scene file reported without its name, and against
// paths (a module's file name among them) resolved against the working folder
// instead of the scene's.
TEST_F(SceneLoaderTest, LoadSceneResolvesAgainstTheSceneFolder)
{
    // This error names only the path given, with no pointer, since no document was read.
    const std::string missing = folder.File("nope.json");
    try {
        LoadScene(missing);
        ADD_FAILURE();
    } catch (const SceneError& error) {
        EXPECT_EQ(std::string(error.what()), missing + ": cannot open the scene file: no such file");
    }
    // Only b_0007.png exists, the first of the 3 frames, and loading succeeds with that file
    // alone.
    std::filesystem::create_directories(folder.path() / "sub/frames");
    host::WritePng(host::Image(2, 2, host::BitDepth::Eight), folder.File("sub/frames/b_0007.png"));
    json doc = BaseScene();
    doc["layers"][2]["source"] = {{"type", "sequence"},
                                  {"pattern", "frames/b_%04d.png"},
                                  {"first", 7},
                                  {"count", 3},
                                  {"frame_rate", 12.5}};
    // Relative to sub/, "../mods" lands in the fixture folder's mods/.
    doc["effect"]["module"] = "../mods/Custom.so";
    const std::string path = folder.Write("sub/scene.json", doc.dump());
    const Scene scene = LoadScene(path);
    EXPECT_EQ(scene.file, path);
    const LayerSource& seq = scene.layers[2].source;
    // The stored pattern is already resolved: frame 8 formats to a full path under sub/frames.
    EXPECT_EQ(FormatSequencePattern(seq.pattern, 8), (folder.path() / "sub/frames/b_0008.png").string());
    EXPECT_EQ(seq.width, 2);
    // With no duration given, a sequence lasts count / frame_rate, here 3 / 12.5 = 0.24 s.
    EXPECT_DOUBLE_EQ(scene.layers[2].duration, 3 / 12.5) << "a sequence lasts its frames by default";
    EXPECT_EQ(scene.effect.module, (folder.path() / "mods/Custom.so").string());

    // A module file's suffix makes a path too, a bare name stays a name.
    const std::pair<std::string, std::string> modules[] = {
        {"Custom.so", (folder.path() / "sub/Custom.so").string()},
        {"Custom.aex", (folder.path() / "sub/Custom.aex").string()},
        {"Quillet", "Quillet"},
    };
    // The same document is rewritten to sub/scene.json each time with only the module changed.
    for (const auto& [given, expected] : modules) {
        doc["effect"]["module"] = given;
        EXPECT_EQ(LoadScene(folder.Write("sub/scene.json", doc.dump())).effect.module, expected) << given;
    }
}

// Guards against a scene file read in pieces losing or repeating a piece, or
// the size limit moving by a byte: a file of exactly 16 MiB (a scene padded
// with blanks) loads whole, one byte more is refused.
TEST_F(SceneLoaderTest, LoadSceneReadsUpToTheSizeLimitExactly)
{
    // 16 << 20 is 16,777,216 bytes, 16 MiB.
    const std::size_t limit = std::size_t{16} << 20;
    const std::string text = BaseScene().dump();
    struct Case {
        std::size_t size;
        bool loads;
    };
    for (const Case& c : {Case{limit, true}, Case{limit + 1, false}}) {
        SCOPED_TRACE(c.size);
        // Spaces are JSON whitespace, so the padding changes the size but not the scene; text must
        // be shorter than the limit.
        const std::string path = folder.Write("padded.json", text + std::string(c.size - text.size(), ' '));
        try {
            const Scene scene = LoadScene(path);
            EXPECT_TRUE(c.loads);
            EXPECT_EQ(scene.masks.size(), 2u);
            EXPECT_EQ(scene.render.last_frame, 5);
        } catch (const SceneError& error) {
            EXPECT_FALSE(c.loads) << error.what();
            // The size error names the file's path and no pointer.
            EXPECT_EQ(std::string(error.what()), path + ": the scene file is larger than 16 MiB");
        }
    }
}

// Guards against pattern formatting that differs from printf's for the
// accepted forms, or that lets a '%' in a folder name act as a conversion.
TEST(SequencePattern, FormatsLikePrintfForTheAcceptedForms)
{
    EXPECT_EQ(FormatSequencePattern("b_%04d.png", 7), "b_0007.png");
    EXPECT_EQ(FormatSequencePattern("b_%d.png", 123), "b_123.png");
    EXPECT_EQ(FormatSequencePattern("b_%3d.png", 5), "b_  5.png");
    // A width is a minimum, so a number wider than it is not cut.
    EXPECT_EQ(FormatSequencePattern("b_%02d.png", 12345), "b_12345.png");
    // "%%" gives a literal '%', and the width of 3 counts the minus sign: -4 becomes "-04".
    EXPECT_EQ(FormatSequencePattern("100%%_%03d.png", -4), "100%_-04.png");
    // EscapeForPattern doubles each '%' in the folder, so its "%d" stays literal and only the
    // file's "%d" takes the number.
    EXPECT_EQ(FormatSequencePattern(EscapeForPattern("/tmp/50%d/") + "f%d.png", 1), "/tmp/50%d/f1.png");
    // An empty result means the pattern is accepted; a value means refused, as for no conversion,
    // a length modifier, a three-digit width or a lone '%' at the end.
    EXPECT_FALSE(CheckSequencePattern("f%04d.png").has_value());
    EXPECT_TRUE(CheckSequencePattern("f.png").has_value());
    EXPECT_TRUE(CheckSequencePattern("f%ld.png").has_value());
    EXPECT_TRUE(CheckSequencePattern("f%123d.png").has_value());
    EXPECT_TRUE(CheckSequencePattern("f%").has_value());
}

// Guards against a file name being taken for a sequence frame that the
// pattern would never give (or the other way round), and against a
// conversion in a folder name being split as if it were the file's.
TEST(SequencePattern, TellsWhichFrameANameIs)
{
    // Each case pairs a pattern and a file name with the frame number expected, or nullopt when
    // the pattern could never produce that name.
    const struct {
        const char* pattern;
        const char* name;
        std::optional<int> number;
    } cases[] = {
        {"b_%04d.png", "b_0007.png", 7},          {"b_%04d.png", "b_12345.png", 12345},
        {"b_%04d.png", "b_007.png", std::nullopt}, {"b_%d.png", "b_007.png", std::nullopt},
        {"b_%d.png", "b_999999999.png", 999999999}, {"b_%d.png", "b_9999999999.png", std::nullopt},
        {"b_%3d.png", "b_  5.png", 5},             {"b_%3d.png", "b_5.png", std::nullopt},
        {"b_%d.png", "b_-1.png", std::nullopt},    {"b_%d.png", "b_.png", std::nullopt},
        {"b_%d.png", "c_1.png", std::nullopt},     {"100%%_%d.png", "100%_3.png", 3},
        {"b_%012d.png", "b_000000000042.png", 42}, {"b_%012d.png", "b_000000000000.png", 0},
        {"b_%12d.png", "b_          42.png", 42},  {"b_%012d.png", "b_00000000042.png", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SequenceNumberOf(c.pattern, c.name), c.number) << c.pattern << " " << c.name;
    }
    using Split = std::optional<std::pair<std::string, std::string>>;
    // The split gives the folder part, with "%%" turned back into '%', and the file pattern; a
    // pattern with no folder gives an empty folder.
    EXPECT_EQ(SplitSequenceFolder("f_%d.png"), Split({"", "f_%d.png"}));
    EXPECT_EQ(SplitSequenceFolder("/a/50%%/f_%d.png"), Split({"/a/50%/", "f_%d.png"}));
    // A conversion in the folder part gives no split at all.
    EXPECT_EQ(SplitSequenceFolder("/a/%d/f.png"), Split());
}

}  // namespace
}  // namespace quillet::scene
