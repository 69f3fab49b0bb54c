/*
 * Opens the built stroke and fill module files once each, holding them in function-local statics
 * so they stay loaded for the rest of the program. It finds each module's EntryPointFunc, builds
 * and caches its host description, and runs one parameter setup on a fresh fake host. A failed
 * open or a missing export prints to stderr and aborts the whole test program.
 */
#include "ModuleUnderTest.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

namespace quillet::test {

namespace {

void* OpenModule(const char* path)
{
    // RTLD_NOW resolves every symbol at open, so an unresolved reference fails here rather than
    // mid-test. RTLD_LOCAL keeps the two modules' symbols from resolving against each other.
    void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        std::fprintf(stderr, "cannot open %s: %s\n", path, dlerror());
        std::abort();
    }
    return library;
}

void* StrokeLibrary()
{
    static void* library = OpenModule(QUILLET_STROKE_MODULE);
    return library;
}

void* FillLibrary()
{
    static void* library = OpenModule(QUILLET_FILL_MODULE);
    return library;
}

PF_EntryPointFunc EntryOf(void* library)
{
    // The lookup runs on every call, but the library handle is cached, so it never reopens the
    // module.
    auto entry = reinterpret_cast<PF_EntryPointFunc>(dlsym(library, "EntryPointFunc"));
    if (entry == nullptr) {
        std::fprintf(stderr, "the module exports no EntryPointFunc\n");
        std::abort();
    }
    return entry;
}

}  // namespace

PF_EntryPointFunc StrokeEntryPoint()
{
    return EntryOf(StrokeLibrary());
}
PF_EntryPointFunc FillEntryPoint()
{
    return EntryOf(FillLibrary());
}

const quillet::host::ModuleDescription& StrokeDescription()
{
    // Built on the first call and kept, so loading and describing happen once per test program.
    static const quillet::host::ModuleDescription description =
        quillet::host::DescribeModule(quillet::host::LoadedModule::Load(QUILLET_STROKE_MODULE));
    return description;
}

const quillet::host::ModuleDescription& FillDescription()
{
    static const quillet::host::ModuleDescription description =
        quillet::host::DescribeModule(quillet::host::LoadedModule::Load(QUILLET_FILL_MODULE));
    return description;
}

quillet::scene::Scene OneSolidScene(const std::string& module_path)
{
    quillet::scene::Scene s;
    s.file = "(one solid comp)";
    s.comp.width = 400;
    s.comp.height = 300;
    s.comp.frame_rate = 25;
    s.comp.duration = 4;
    quillet::scene::Layer layer;
    layer.id = 1;
    layer.name = "Solid";
    layer.duration = 4;
    layer.source.kind = quillet::scene::SourceKind::Solid;
    layer.source.width = 400;
    layer.source.height = 300;
    s.layers.push_back(layer);
    s.effect.module = module_path;
    s.effect.layer_id = 1;
    s.render.first_frame = 10;
    s.render.last_frame = 10;
    return s;
}

bool StrokeExports(const char* symbol)
{
    return dlsym(StrokeLibrary(), symbol) != nullptr;
}
bool FillExports(const char* symbol)
{
    return dlsym(FillLibrary(), symbol) != nullptr;
}

ParamsSetupRun RunParamsSetup(PF_EntryPointFunc entry, int fail_call, PF_Err error)
{
    ModuleFakeHost host;
    host.fail_add_param_call = fail_call;
    host.add_param_error = error;
    // The sentinel shows whether the module wrote num_params: if it left the field alone, the run
    // reports -7 rather than 0.
    host.out_data.num_params = kNumParamsUnset;

    ParamsSetupRun run;
    // Only the two command blocks the fake owns are passed; params, output and extra are null for
    // this command.
    run.result = entry(PF_Cmd_PARAMS_SETUP, &host.in_data, &host.out_data, nullptr, nullptr, nullptr);
    // Copied out before `host` is destroyed at return.
    run.added = host.added;
    run.add_param_calls = host.add_param_calls;
    run.num_params = host.out_data.num_params;
    return run;
}

}  // namespace quillet::test
