// What quillet-render's exit status means, for scripts that call it.
#pragma once

namespace quillet::cli {

enum ExitCode : int {
    kExitOk = 0,
    /// Bad input: a malformed scene, a missing file or module, a wrong
    /// option, frames or a trace file that exist already (without --force;
    /// a frame also when it appears during the render), a frame or trace
    /// that would replace one of the render's inputs, or a folder at a
    /// frame's or the trace's name. One line on stderr names the file and
    /// the place.
    kExitBadInput = 2,
    /// The module failed: a command returned an error, or left something it
    /// obtained from the host outstanding, or a frame alone needed more than
    /// the memory budget. stderr lists what.
    kExitRenderFailed = 3,
    /// An output frame or the trace could not be written, or what the
    /// program prints (a closed stdout or stderr).
    kExitCannotWrite = 4,
};

}  // namespace quillet::cli
