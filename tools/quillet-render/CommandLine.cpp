/*
 * Parses the argument list with CLI11 into one of two subcommands, render and describe, and then
 * passes the filled RenderOptions or DescribeOptions to RunRender or RunDescribe with the default
 * module search. If the first argument is neither a command name nor a help flag, "render" is put
 * in front of it, which makes render the default command. A parse error becomes one line on stderr
 * and returns kExitBadInput. Help output and every command's result go through WithOutputChecked,
 * so a failed flush of stdout or stderr raises the status to kExitCannotWrite. The option
 * callbacks write into the local `render` through a reference, so they are only valid during
 * app.parse in this call.
 */
#include "tools/quillet-render/CommandLine.h"

#include "tools/quillet-render/DescribeCommand.h"
#include "tools/quillet-render/ExitCodes.h"
#include "tools/quillet-render/MemoryBudget.h"
#include "tools/quillet-render/Progress.h"
#include "tools/quillet-render/RenderCommand.h"

#include "QuilletRenderPaths.h"

#include <CLI/CLI.hpp>

#include "host/runtime/HostOptions.h"

#include <algorithm>
#include <cstdio>
#include <limits>

namespace quillet::cli {

namespace {

// A count from 1 up: CLI::PositiveNumber would accept any double and print
// its whole range in the message.
CLI::Range CountFromOne()
{
    // The upper bound is int's maximum, so a range error names 1 to that value and not a double's
    // whole range.
    return CLI::Range(1, std::numeric_limits<int>::max());
}

// An option error as one line with the program's name, like every other
// message of quillet-render.
void ReportOptionError(const CLI::ParseError& error, std::ostream& err)
{
    // CLI11 messages can span several lines. Each newline becomes a space, and trailing spaces are
    // then trimmed so the hint follows the text directly: "bad value\n" becomes "bad value".
    std::string text = error.what();
    for (char& c : text) {
        if (c == '\n') {
            c = ' ';
        }
    }
    while (!text.empty() && text.back() == ' ') {
        text.pop_back();
    }
    err << "quillet-render: " << text << " (run with --help for the options)\n";
}

// What was printed must have been written: a closed stdout or stderr is a
// write error like an unwritable frame. Nothing may wait in a buffer for the
// end of the process, where a failure could no longer change the status.
int WithOutputChecked(int code, std::ostream& out, std::ostream& err)
{
    // stdout is flushed and checked first. When it has failed, the message goes to err and the
    // function returns without flushing or checking err.
    out.flush();
    if (out.fail()) {
        err << "quillet-render: cannot write to the standard output\n";
        // std::max keeps any code that is already worse. A code of 0, 2 or 3 becomes 4, and 4
        // stays 4.
        return std::max(code, static_cast<int>(kExitCannotWrite));
    }
    err.flush();
    return err.fail() ? std::max(code, static_cast<int>(kExitCannotWrite)) : code;
}

}  // namespace

// QUILLET_EXAMPLE_SCENE is a build-time definition. Without it, the path is relative and resolves
// against the current directory.
std::string BuiltInExampleScene()
{
#ifdef QUILLET_EXAMPLE_SCENE
    return QUILLET_EXAMPLE_SCENE;
#else
    return "examples/example.json";
#endif
}

int RunCommandLine(const std::vector<std::string>& given, std::ostream& out, std::ostream& err)
{
    // "render" is the default command: `quillet-render scene.json` and a bare
    // `quillet-render --force` both render.
    std::vector<std::string> args = given;
    // Only args[0] is looked at. `scene.json` and `--force` get "render" put in front, while
    // `--help` shows the top-level help. A scene file literally named "describe" would be taken as
    // the command.
    const bool names_command = !args.empty() && (args[0] == "render" || args[0] == "describe" ||
                                                 args[0] == "-h" || args[0] == "--help");
    if (!names_command) {
        args.insert(args.begin(), "render");
    }

    CLI::App app("Renders scenes through the Quillet effect modules and describes the modules.",
                 "quillet-render");
    // Because "render" is inserted whenever no command or help is named, this requirement can only
    // fail in unusual argument orders; a help flag throws before it is checked.
    app.require_subcommand(1);
    // CLI11 takes "/name" for an option on Windows by default, which would
    // refuse absolute POSIX-style paths (as wine passes them); options here
    // are always "-x" or "--name". Subcommands inherit this setting.
    app.allow_windows_style_options(false);

    RenderOptions render;
    // This is set before parsing so that a scene given on the command line overwrites it, and
    // otherwise the built-in example stays.
    render.scene_path = BuiltInExampleScene();
    CLI::App* render_command = app.add_subcommand("render", "Render a scene's frames to numbered PNG files");
    render_command->add_option("scene", render.scene_path, "The scene file (default: the built-in example)");
    render_command
        ->add_option("-o,--output", render.output_folder,
                     "Folder for the frames, written as <scene stem>_<frame>.png")
        ->capture_default_str();
    // The frame range is kept as text here and is interpreted later by the render command.
    render_command->add_option_function<std::string>(
        "--frames", [&render](const std::string& text) { render.frames = text; },
        "Comp frames to render, A:B or A (default: the scene's)");
    render_command
        ->add_option("--threads", render.threads,
                     "Frames rendered at once (0: one per core; fewer if --memory-budget says so)")
        ->check(CLI::Range(0, 256))
        ->capture_default_str();
    render_command->add_option("--trace", render.trace_path,
                               "Write every host call as JSON lines to FILE (a new file, unless --force; "
                               "never the scene)");
    // The option pointer is kept so that --fail-code can require it below.
    CLI::Option* fail_call =
        render_command
            ->add_option("--fail-call", render.fail_call, "Fail the N-th fallible host call of every command")
            ->check(CountFromOne());
    render_command
        ->add_option_function<int>(
            "--fail-code",
            [&render](const int& code) {
                // 0 would make the "failed" call succeed: no fault at all.
                if (code == 0) {
                    throw CLI::ValidationError("--fail-code",
                                               "0 is no error; give the error the failed call returns");
                }
                render.fail_code = code;
            },
            "The error the failed call returns (default 4, out of memory; not 0)")
        ->needs(fail_call);
    render_command
        ->add_option("--cancel-at", render.cancel_at, "Answer the N-th PF_ABORT of a command with a cancel")
        ->check(CountFromOne());
    render_command
        ->add_option("--refuse-suite", render.refused_suites,
                     "Refuse to hand out the suite NAME (repeatable)")
        ->check(CLI::IsMember(host::ServedSuiteNames()));
    render_command
        ->add_option("--fault-command", render.fault_command,
                     "Apply --fail-call and --cancel-at to this command only (e.g. RENDER)")
        ->check(CLI::IsMember(FaultCommandNames()));
    render_command->add_flag("--force", render.force, "Overwrite frames and a trace file that exist already");
    render_command
        ->add_option_function<std::string>(
            "--memory-budget",
            [&render](const std::string& text) {
                // ParseByteSize returns an empty optional for text it cannot read. The
                // ValidationError thrown in that case is a CLI::ParseError, so it ends at
                // ReportOptionError and kExitBadInput.
                const auto bytes = ParseByteSize(text);
                if (!bytes) {
                    throw CLI::ValidationError("--memory-budget",
                                               "expected a size such as 512M or 4G, got " + text);
                }
                render.memory_budget = *bytes;
            },
            "Memory the frames in flight may hold together (512M, 4G): a frame that alone needs more "
            "fails, others wait. Default: half the smallest, when the render starts, of the memory "
            "available, the room under the memory cgroup's limit and the process's RLIMIT_AS/RLIMIT_DATA")
        ->type_name("SIZE");
    render_command
        ->add_option_function<std::string>(
            "--png",
            [&render](const std::string& text) {
                // The IsMember check runs before this callback, so the text can only be "fast" or
                // "smallest". When --png is absent, png_compression keeps whatever RenderOptions
                // sets by default.
                render.png_compression =
                    text == "fast" ? host::PngCompression::Fast : host::PngCompression::Smallest;
            },
            "PNG encoding: fast (the default) or smallest (the smallest files, encoded several times slower; "
            "the "
            "same pixels)")
        ->check(CLI::IsMember({"smallest", "fast"}));

    DescribeOptions describe;
    CLI::App* describe_command =
        app.add_subcommand("describe", "Show a module's PiPL, flags, About text and parameters");
    describe_command
        ->add_option("module", describe.module, "A module file, or the name Quillet or Quillet_Fill")
        ->required();
    describe_command->add_flag("--json", describe.json, "One JSON object per line");

    // CLI11 skips argv[0], so the program name is put first. The pointers point into the strings
    // held by `args`, which stay alive until parsing ends.
    std::vector<const char*> argv{"quillet-render"};
    for (const std::string& arg : args) {
        argv.push_back(arg.c_str());
    }
    try {
        app.parse(static_cast<int>(argv.size()), argv.data());
    } catch (const CLI::ParseError& error) {
        // CLI11 reports a help request as a ParseError whose exit code is 0. app.exit prints the
        // help to `out`, and the output is still checked for a write failure.
        if (error.get_exit_code() == 0) {  // --help
            app.exit(error, out, err);
            return WithOutputChecked(kExitOk, out, err);
        }
        // All other parse errors bypass app.exit so that the message is a single line with the
        // program name.
        ReportOptionError(error, err);
        return kExitBadInput;
    }

    const ModuleSearch search = DefaultModuleSearch();
    int code = kExitOk;
    // require_subcommand(1) ensures exactly one command was parsed, so anything other than
    // describe is render.
    if (describe_command->parsed()) {
        code = RunDescribe(describe, search, out, err);
    } else {
        // Progress is shown only when stderr is a terminal, which keeps redirected stderr free of
        // progress lines.
        render.progress = IsTerminal(stderr);
        code = RunRender(render, search, out, err);
    }
    return WithOutputChecked(code, out, err);
}

}  // namespace quillet::cli
