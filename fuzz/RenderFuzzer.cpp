// libFuzzer target: a small random scene of either effect (RandomScene.h)
// rendered through the host, as quillet-render would, from start-up to
// set-down. A fault is a crash, a sanitizer report, a hang, a scene the
// generator made that does not load or bind, a command that returns an
// error, leaves anything outstanding or makes the host note a problem, and a
// 16-bit picture with a channel above 32768. A fault prints the scene; with
// QUILLET_FUZZ_SCENE=FILE each input's scene is also written to FILE before
// it renders (for findings that end the process, such as sanitizer reports),
// so that `quillet-render FILE` renders it again.
#include "fuzz/FuzzBytes.h"
#include "fuzz/ModuleParams.h"
#include "fuzz/RandomScene.h"
#include "host/runtime/Host.h"
#include "host/scene/SceneLoader.h"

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
        host::Session session(module, std::move(scene), options);
        session.Start();
        for (const host::CommandReport& report : session.Reports()) {
            CheckReport(report, text);
        }
        for (const host::FrameResult& frame : session.RenderFrames(frames)) {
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
    } catch (const std::exception& error) {
        Fault(std::string("the render threw: ") + error.what(), text);
    }
    return 0;
}
