// The files a render reads (the scene, the module, its layers' pictures), so
// that nothing it writes (a frame, the trace) can be one of them: --force
// replaces earlier outputs, never what the render is made from.
//
// A file that exists is known by its identity, so a hard link, a symbolic
// link or another spelling of its path all reach it; a name where nothing
// exists yet (a frame not written, a sequence frame that is missing) is
// compared by its full path, with the folders' links followed.
#pragma once

#include "host/scene/Scene.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quillet::cli {

/// What identifies a file whatever it is called (device and file number).
using FileIdentity = std::pair<std::uint64_t, std::uint64_t>;

/// The identity of the file `path` leads to (links followed), if it exists.
std::optional<FileIdentity> IdentityOf(const std::string& path);

/// `path` made absolute, the symbolic links on its way followed (the last
/// one too, even when what it leads to does not exist yet) and "." and ".."
/// resolved: two names of one place give the same text.
std::string ResolvedName(const std::string& path);

class RenderInputs {
public:
    /// The inputs of rendering `scene` with the module file `module_path`.
    RenderInputs(const scene::Scene& scene, const std::string& module_path);

    /// The input that writing `path` would replace, as a message names it
    /// ("the module file Mine.so, which the render loads"), if any.
    std::optional<std::string> Replaced(const std::string& path) const;

private:
    struct Sequence {
        std::string folder;        // ResolvedName of the pattern's folder
        std::string file_pattern;  // the pattern of the file names in it
        int first = 0;
        int count = 0;
        int layer_id = 0;
    };

    void Add(const std::string& path, const std::string& description);
    void AddSequence(const scene::Layer& layer);
    std::optional<int> NumberInSequence(const Sequence& sequence, const std::string& file_name) const;

    std::map<FileIdentity, std::string> by_identity_;
    std::map<std::string, std::string> by_name_;
    std::vector<Sequence> sequences_;
};

}  // namespace quillet::cli
