/*
 * Checks how Session::Start binds the scene's parameter settings to the probe's parameters. A
 * table of bad settings must each raise a ParamBindingError whose message starts with the
 * setting's place and contains a stated fragment. Two settings of one parameter must also be
 * refused. The accepted spellings are read back through Session::Value at time 0, and one setting
 * is rebound afterwards.
 */
#include "tests/host/HostTestSupport.h"

#include <gtest/gtest.h>

namespace quillet::host {
namespace {

using namespace testing;

// The scene holds only the given settings. Errors other than ParamBindingError propagate. The
// "(bound)" answer contains none of the expected fragments, so a bad setting that is accepted
// fails the test that uses it.
std::string BindError(const std::vector<scene::ParamSetting>& settings)
{
    scene::Scene scene = ProbeScene();
    scene.effect.params = settings;
    Session session(ProbeModule(), scene);
    try {
        session.Start();
    } catch (const ParamBindingError& error) {
        return error.what();
    }
    return "(bound)";
}

// Guards against scene settings that silently bind to nothing, to the wrong
// parameter or to a value the parameter cannot hold: each is one error that
// names the scene place and says what is wrong.
TEST(ParamBinding, RefusesBadSettingsNamingThePlace)
{
    struct Case {
        const char* what;
        scene::ParamSetting setting;
        const char* expected;
    };
    // Some cases sit on the edges of a range. 4294967296 + 2 is 4294967298, which would land on
    // the clock layer if cut to 32 bits, yet it must be refused under its full value. 40000 and
    // -32768.00001 lie just outside 16.16 fixed point. For the keyed case, the value 500 sits in
    // key 1, element 1, of the keys list, hence the "/keys/1/1" fragment.
    const Case cases[] = {
        {"unknown label", Setting("Amout", 1), "no parameter is labelled \"Amout\""},
        {"label without its trailing blank", Setting("Time offset ", 1), "did you mean \"Time offset\""},
        {"ambiguous label", Setting("Twin", 1), "ambiguous: parameters 11 and 12 bear it"},
        {"index out of range", SettingAt(40, 1), "there is no parameter 40"},
        {"the input layer", SettingAt(0, 1), "parameter 0 is the effect's input layer"},
        {"string for a slider", Setting("Count", "five"), "takes an integer from 0 to 100, not \"five\""},
        {"fraction for a slider", Setting("Count", 2.5), "takes an integer from 0 to 100"},
        {"slider above range", Setting("Count", 101), "not 101"},
        {"float slider below range", Setting("Amount", -0.5), "a number from 0 to 10"},
        {"number for a checkbox", Setting("Toggle", 1), "takes true or false"},
        {"popup choice out of range", Setting("Choice", 4), "choice number from 1 to 3"},
        {"unknown popup choice", Setting("Choice", "Four"), "no choice named \"Four\""},
        {"point of one number", Setting("Centre", 3), "takes [x, y]"},
        {"point that would wrap in 16.16", Setting("Centre", {40000, 40}),
         "(16.16 fixed point), not [40000,40]"},
        {"point just past 16.16", Setting("Centre", {0, -32768.00001}), "16.16 fixed point"},
        {"layer id that wraps onto a layer", Setting("Source", 4294967296LL + kClockLayer),
         "layer id 4294967298"},
        {"unknown layer id", Setting("Source", 77), "layer id 77"},
        {"unknown layer name", Setting("Source", "Brush"), "names layer \"Brush\""},
        {"mask number out of range", Setting("Path", 3), "mask number from 1 to 2"},
        {"unknown mask name", Setting("Path", "Circle"), "names mask \"Circle\""},
        {"keyed value out of range", KeyedSetting("Count", {{0.0, 1}, {1.0, 500}}), "/keys/1/1: parameter 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string message = BindError({c.setting});
        // rfind with position 0 succeeds only at the start of the message. The message must
        // therefore begin with the setting's own place followed by "/", which means a place inside
        // that setting.
        EXPECT_EQ(message.rfind(c.setting.where.ToString() + "/", 0), 0u) << message;
        EXPECT_NE(message.find(c.expected), std::string::npos) << message;
    }
}

// Guards against two settings of one parameter, where the later would
// silently win.
TEST(ParamBinding, RefusesTheSameParameterTwice)
{
    // The label setting and the index setting both reach parameter 1. The label setting comes
    // first, and the place it is reported at shows that label settings sit under
    // /effect/params/<label>.
    const std::string message = BindError({Setting("Count", 3), SettingAt(kCount, 4)});
    EXPECT_NE(message.find("parameter 1 \"Count\" is already set at /effect/params/Count"), std::string::npos)
        << message;
}

// Guards against the accepted spellings binding to the wrong value: popups
// by name, layers by name, masks by name or number, null paths, indices.
TEST(ParamBinding, BindsEverySpellingTheSceneFormatAllows)
{
    scene::Scene scene = ProbeScene();
    // These are the probe's accepted spellings: a popup by name, a layer by name, a mask by name,
    // a parameter by index, a boolean, a negative fractional angle, and the two ends of the 16.16
    // range.
    scene.effect.params = {Setting("Choice", "Three"),
                           Setting("Source", "Clock"),
                           Setting("Path", "Box"),
                           SettingAt(kTwinB, 7),
                           Setting("Toggle", true),
                           Setting("Turn", -90.5),
                           Setting("Centre", {-32768, 32767.99998})};
    Session session(ProbeModule(), scene);
    session.Start();
    EXPECT_EQ(session.Value(kChoice, 0).number, 3);
    EXPECT_EQ(session.Value(kSource, 0).layer_id, kClockLayer);
    // Masks are numbered from 1 in settings ("Path" takes 1 to 2), but "Box" is the second mask,
    // so its id comes from the zero-based index 1.
    EXPECT_EQ(session.Value(kPath, 0).path_id, contract::PathIdForMaskIndex(1));
    EXPECT_EQ(session.Value(kTwinB, 0).number, 7);
    EXPECT_EQ(session.Value(kToggle, 0).number, 1);
    EXPECT_EQ(session.Value(kTurn, 0).number, -90.5);
    EXPECT_EQ(session.Value(kCentre, 0).x, -32768);  // the ends of 16.16 fixed point
    EXPECT_EQ(session.Value(kCentre, 0).y, 32767.99998);

    // A setting bound after Start replaces the current one, and a null path binds to no path at
    // all.
    session.BindSetting(Setting("Path", nullptr));
    EXPECT_EQ(session.Value(kPath, 0).path_id, PF_PathID_NONE);
}

}  // namespace
}  // namespace quillet::host
