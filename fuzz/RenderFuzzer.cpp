// libFuzzer target: a small random scene of either effect (RandomScene.h)
// rendered through the host, as quillet-render would, from start-up to
// set-down. A fault is a crash, a sanitizer report, a hang, a scene the
// generator made that does not load or bind, a command that returns an
// error, leaves anything outstanding or makes the host note a problem, and a
// 16-bit picture with a channel above 32768. In about a third of the inputs
// the first frame is then rendered again with one failed host call, cancel or
// refused suite in its RENDER, also chosen by the input: that render must
// return an error or the picture made without the fault, and leave nothing
// outstanding either way. The one fallback both effects state on purpose is
// let through: when the pixel format cannot be read (the PF World Suite 2
// refused, "Couldn't load suite.", or PF_GetPixelFormat failing) the render
// goes on with 8-bit worlds, so a 16-bit frame may differ.
//
// A fault prints the scene; with QUILLET_FUZZ_SCENE=FILE each input's scene
// is also written to FILE before it renders (for findings that end the
// process, such as sanitizer reports), so that `quillet-render FILE` renders
// it again.
#include "fuzz/FuzzBytes.h"
#include "fuzz/ModuleParams.h"
#include "fuzz/RandomScene.h"
#include "host/runtime/Host.h"
#include "host/scene/SceneLoader.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace quillet;

// The modules stay loaded for the whole run: libFuzzer keeps counting in
// their code, which must not be unloaded under it.
struct Fixture {
    std::shared_ptr<host::LoadedModule> stroke = host::LoadedModule::Load(QUILLET_STROKE_MODULE);
    std::shared_ptr<host::LoadedModule> fill = host::LoadedModule::Load(QUILLET_FILL_MODULE);
    std::vector<fuzz::EffectChoice> effects = {{"Quillet", fuzz::DeclaredParams(stroke)},
                                               {"Quillet_Fill", fuzz::DeclaredParams(fill)}};
    std::vector<std::string> brushes = BrushFiles();

    static std::vector<std::string> BrushFiles()
    {
        std::vector<std::string> files;
        for (const auto& entry : std::filesystem::directory_iterator(QUILLET_FUZZ_BRUSH_FOLDER)) {
            if (entry.path().extension() == ".png") {
                files.push_back(std::filesystem::absolute(entry.path()).string());
            }
        }
        std::sort(files.begin(), files.end());  // the same input picks the same file on every machine
        return files;
    }
};

const Fixture& TheFixture()
{
    static const Fixture fixture;
    return fixture;
}

[[noreturn]] void Fault(const std::string& what, const std::string& scene_text)
{
    std::fprintf(stderr, "render fuzzer: %s\nscene: %s\n", what.c_str(), scene_text.c_str());
    std::abort();
}

void CheckReport(const host::CommandReport& report, const std::string& scene_text)
{
    if (report.result != PF_Err_NONE || report.Leaked() || !report.problems.empty() ||
        !report.input_errors.empty()) {
        std::string what = report.Summary();
        for (const std::string& line : report.outstanding) {
            what += "\n  outstanding: " + line;
        }
        for (const std::string& line : report.problems) {
            what += "\n  problem: " + line;
        }
        for (const std::string& line : report.input_errors) {
            what += "\n  input error: " + line;
        }
        Fault(what, scene_text);
    }
}

// A 16-bit channel holds 0 to 32768.
void CheckChannels(const host::FrameResult& frame, const std::string& scene_text)
{
    const host::Image& image = frame.image;
    if (!image.deep()) {
        return;
    }
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const PF_Pixel16& p = image.Row16(y)[x];
            if (std::max({p.alpha, p.red, p.green, p.blue}) > PF_MAX_CHAN16) {
                Fault("frame " + std::to_string(frame.frame) + ": pixel (" + std::to_string(x) + ", " +
                          std::to_string(y) + ") has a channel above 32768",
                      scene_text);
            }
        }
    }
}

bool SamePixels(const host::Image& a, const host::Image& b)
{
    if (a.width() != b.width() || a.height() != b.height() || a.deep() != b.deep()) {
        return false;
    }
    const std::size_t row_bytes = static_cast<std::size_t>(a.width()) * (a.deep() ? 8 : 4);
    for (int y = 0; y < a.height(); ++y) {
        const auto* row_a = static_cast<const char*>(a.data()) + static_cast<std::size_t>(y) * a.rowbytes();
        const auto* row_b = static_cast<const char*>(b.data()) + static_cast<std::size_t>(y) * b.rowbytes();
        if (!std::equal(row_a, row_a + row_bytes, row_b)) {
            return false;
        }
    }
    return true;
}

// One fault in the RENDER of `clean`'s frame, chosen by the rest of the
// input among the calls and checks that render made and the suites the host
// serves.
host::FaultPlan OneFault(fuzz::FuzzBytes& bytes, const host::CommandReport& clean)
{
    host::FaultPlan plan;
    plan.only_command = PF_Cmd_RENDER;
    plan.fail_code = 7;  // no handler can take it for one of its own codes
    const int kind = bytes.Int(0, 2);
    if (kind == 0 && clean.fallible_calls > 0) {
        plan.fail_call = bytes.Int(1, clean.fallible_calls);
    } else if (kind == 1 && clean.abort_checks > 0) {
        plan.abort_call = bytes.Int(1, clean.abort_checks);
    } else {
        plan.refused_suites.insert(bytes.Pick(host::ServedSuiteNames()));
    }
    return plan;
}

std::string Describe(const host::FaultPlan& plan)
{
    if (plan.fail_call > 0) {
        return "failed call " + std::to_string(plan.fail_call) + " (code " + std::to_string(plan.fail_code) +
               ")";
    }
    if (plan.abort_call > 0) {
        return "cancel at check " + std::to_string(plan.abort_call);
    }
    return "refused suite " + *plan.refused_suites.begin();
}

// The trace name of the call the host failed ("" when none).
std::string FailedCallName(const host::CommandReport& report)
{
    for (const std::string& text : report.trace) {
        const nlohmann::json line = nlohmann::json::parse(text, nullptr, false);
        if (line.is_object() && line.value("fault", "") == "injected") {
            return line.value("call", "");
        }
    }
    return "";
}

// The stated fallback: without the pixel format the render uses 8-bit worlds.
bool PixelFormatFallback(const host::CommandReport& faulted)
{
    return faulted.return_msg == "Couldn't load suite." || FailedCallName(faulted) == "PF_GetPixelFormat";
}

void CheckFaultedRender(const std::shared_ptr<host::LoadedModule>& module, const scene::Scene& scene,
                        const host::FrameResult& clean, const host::FaultPlan& plan,
                        const std::string& scene_text)
{
    host::HostOptions options;
    options.threads = 1;
    options.faults = plan;
    options.keep_trace = true;
    host::Session session(module, scene, options);
    const std::string fault = "frame " + std::to_string(clean.frame) + " with " + Describe(plan) + ": ";
    try {
        session.Start();
    } catch (const host::HostError&) {
        // A refused suite refuses the set-up commands too: they fail, and
        // must leave nothing held. The other faults touch the RENDER only.
        if (plan.refused_suites.empty()) {
            throw;
        }
        for (const host::CommandReport& report : session.Reports()) {
            if (report.Leaked() || !report.problems.empty()) {
                Fault(fault + report.Summary(), scene_text);
            }
        }
        return;
    }
    const host::FrameResult faulted = session.RenderFrames({clean.frame}).at(0);
    if (faulted.report.Leaked() || !faulted.report.problems.empty()) {
        Fault(fault + faulted.report.Summary(), scene_text);
    }
    if (faulted.result == PF_Err_NONE && !SamePixels(faulted.image, clean.image) &&
        !PixelFormatFallback(faulted.report)) {
        Fault(fault + "success with a picture other than the one made without the fault", scene_text);
    }
    session.Finish();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    TheFixture();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const Fixture& fixture = TheFixture();
    fuzz::FuzzBytes bytes(data, size);
    const std::string text = fuzz::RandomScene(bytes, fixture.effects, fixture.brushes).dump();
    if (const char* path = std::getenv("QUILLET_FUZZ_SCENE")) {
        std::ofstream(path) << text << "\n";
    }

    scene::Scene scene;
    try {
        scene = scene::ParseScene(text, "fuzz-render.json", "");
    } catch (const scene::SceneError& error) {
        Fault(std::string("the scene does not load: ") + error.what(), text);
    }
    const std::shared_ptr<host::LoadedModule>& module =
        scene.effect.module == "Quillet_Fill" ? fixture.fill : fixture.stroke;
    std::vector<int> frames;
    for (int frame = scene.render.first_frame; frame <= scene.render.last_frame; ++frame) {
        frames.push_back(frame);
    }

    host::HostOptions options;
    options.threads = 1;
    try {
        host::Session session(module, scene, options);
        session.Start();
        for (const host::CommandReport& report : session.Reports()) {
            CheckReport(report, text);
        }
        const std::vector<host::FrameResult> rendered = session.RenderFrames(frames);
        for (const host::FrameResult& frame : rendered) {
            CheckReport(frame.report, text);
            CheckChannels(frame, text);
        }
        session.ClearReports();
        if (session.Finish() != PF_Err_NONE) {
            Fault("the module's set-down failed", text);
        }
        for (const host::CommandReport& report : session.Reports()) {
            CheckReport(report, text);
        }
        if (bytes.Chance(35)) {
            CheckFaultedRender(module, scene, rendered.front(), OneFault(bytes, rendered.front().report),
                               text);
        }
    } catch (const std::exception& error) {
        Fault(std::string("the render threw: ") + error.what(), text);
    }
    return 0;
}
