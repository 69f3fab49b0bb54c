#include "ModuleUnderTest.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

namespace quillet::test {

namespace {

void* OpenModule(const char* path)
{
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
    host.out_data.num_params = kNumParamsUnset;

    ParamsSetupRun run;
    run.result = entry(PF_Cmd_PARAMS_SETUP, &host.in_data, &host.out_data, nullptr, nullptr, nullptr);
    run.added = host.added;
    run.add_param_calls = host.add_param_calls;
    run.num_params = host.out_data.num_params;
    return run;
}

}  // namespace quillet::test
