/*
 * Gathers the files a render reads into three lookups so that Replaced can tell whether a path
 * about to be written is one of them: identities of files that exist, resolved names, and sequence
 * folders with their file-name patterns. The constructor adds the scene file, the module and each
 * image layer under both identity and name. A sequence layer is either listed name by name or
 * recorded as a folder plus pattern, with its present files added by identity. Replaced tries
 * identity, then name, then each recorded sequence, and returns the first description found.
 */
#include "tools/quillet-render/RenderInputs.h"

#include "host/scene/SequencePattern.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/stat.h>
#endif

namespace quillet::cli {

namespace fs = std::filesystem;

namespace {

// Past this many links in a row the name is taken as it is (a loop).
constexpr int kMostLinksFollowed = 40;
// A sequence whose folder holds the frame number cannot be listed folder by
// folder: its names are made one by one, up to this many.
constexpr int kMostNamesMadeOneByOne = 100000;

// Windows file names do not tell case apart.
std::string FoldedCase(std::string text)
{
#if defined(_WIN32)
    // Only Windows folds; elsewhere the text comes back unchanged, so names that differ only in
    // case stay distinct.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
#endif
    return text;
}

std::string SequenceFileDescription(const std::string& file, int layer_id)
{
    return file + ", a file of layer " + std::to_string(layer_id) +
           "'s image sequence, which the render reads";
}

}  // namespace

std::optional<FileIdentity> IdentityOf(const std::string& path)
{
#if defined(_WIN32)
    // Access 0 with backup semantics opens folders as well as files without asking for read or
    // write rights, and the wide share flags keep the open from failing because another process
    // holds the file.
    const HANDLE file = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return std::nullopt;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    const bool known = GetFileInformationByHandle(file, &info) != 0;
    // The handle is closed before the result is checked, so neither outcome leaves it open.
    CloseHandle(file);
    if (!known) {
        return std::nullopt;
    }
    // The file index comes in two 32-bit halves joined into one number: high 1 and low 5 give
    // 0x100000005.
    return FileIdentity{info.dwVolumeSerialNumber,
                        (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
#else
    struct stat status {};
    if (stat(path.c_str(), &status) != 0) {
        return std::nullopt;
    }
    return FileIdentity{static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
#endif
}

std::string ResolvedName(const std::string& path)
{
    std::error_code ec;
    // When absolute fails, the path is kept as given and resolution goes on with the relative
    // text.
    fs::path name = fs::absolute(path, ec);
    if (ec) {
        name = path;
    }
    // weakly_canonical stops at the first name that does not exist, which a
    // link leading nowhere is: follow such a last link by hand.
    for (int links = 0; links < kMostLinksFollowed && fs::is_symlink(fs::symlink_status(name, ec)); ++links) {
        const fs::path target = fs::read_symlink(name, ec);
        if (ec) {
            break;
        }
        // A relative target is taken from the link's own folder: link /a/b with target c/d becomes
        // /a/c/d.
        name = target.is_absolute() ? target : name.parent_path() / target;
    }
    fs::path resolved = fs::weakly_canonical(name, ec);
    // When weakly_canonical fails, the name reached by following links is normalized instead, so a
    // result always comes back.
    return FoldedCase((ec ? name : resolved).lexically_normal().string());
}

RenderInputs::RenderInputs(const scene::Scene& scene, const std::string& module_path)
{
    Add(scene.file, "the scene file being rendered");
    Add(module_path, "the module file " + module_path + ", which the render loads");
    for (const scene::Layer& layer : scene.layers) {
        // Layers of any other source kind add nothing.
        if (layer.source.kind == scene::SourceKind::Image) {
            Add(layer.source.path, "the image of layer " + std::to_string(layer.id) + " (" +
                                       layer.source.path + "), which the render reads");
        } else if (layer.source.kind == scene::SourceKind::Sequence) {
            AddSequence(layer);
        }
    }
}

void RenderInputs::Add(const std::string& path, const std::string& description)
{
    // A path that does not exist yet gets only a name entry; emplace keeps the first description
    // when two inputs share an identity or a name.
    if (const auto identity = IdentityOf(path)) {
        by_identity_.emplace(*identity, description);
    }
    by_name_.emplace(ResolvedName(path), description);
}

void RenderInputs::AddSequence(const scene::Layer& layer)
{
    const scene::LayerSource& source = layer.source;
    const auto describe = [&layer](const std::string& file) {
        return SequenceFileDescription(file, layer.id);
    };
    const auto split = scene::SplitSequenceFolder(source.pattern);
    if (!split) {
        // A count of zero or less adds nothing.
        const int count = std::min(source.count, kMostNamesMadeOneByOne);
        for (int n = 0; n < count; ++n) {
            const std::string file = scene::FormatSequencePattern(source.pattern, source.first + n);
            Add(file, describe(file));
        }
        return;
    }
    // "frames/" names the folder "frames"; "" the current one.
    const std::string folder =
        split->first.empty() ? std::string(".") : fs::path(split->first).parent_path().string();
    // The folder is stored resolved and the pattern folded, matching how Replaced later splits a
    // resolved name into its folder and file name.
    const Sequence sequence{ResolvedName(folder), FoldedCase(split->second), source.first, source.count,
                            layer.id};
    sequences_.push_back(sequence);
    // The files of the sequence that exist, found by listing their folder
    // once, so that a link to one is known whatever its name.
    std::error_code ec;
    // The listing stops quietly at the first error, such as a missing folder; names of files not
    // present still match through sequences_ in Replaced.
    for (fs::directory_iterator entry(folder, ec), end; !ec && entry != end; entry.increment(ec)) {
        const std::string name = entry->path().filename().string();
        if (NumberInSequence(sequence, FoldedCase(name))) {
            const std::string file = (fs::path(folder) / name).string();
            if (const auto identity = IdentityOf(file)) {
                by_identity_.emplace(*identity, describe(file));
            }
        }
    }
}

std::optional<int> RenderInputs::NumberInSequence(const Sequence& sequence,
                                                  const std::string& file_name) const
{
    const std::optional<int> number = scene::SequenceNumberOf(sequence.file_pattern, file_name);
    // The end is computed in long long so that first plus count cannot overflow int: first 10 and
    // count 5 accept 10 to 14.
    if (!number || *number < sequence.first ||
        static_cast<long long>(*number) >= static_cast<long long>(sequence.first) + sequence.count) {
        return std::nullopt;
    }
    return number;
}

std::optional<std::string> RenderInputs::Replaced(const std::string& path) const
{
    // Identity goes first so that a link or another spelling of an existing input is caught; the
    // name lookups cover what does not exist yet.
    if (const auto identity = IdentityOf(path)) {
        const auto found = by_identity_.find(*identity);
        if (found != by_identity_.end()) {
            return found->second;
        }
    }
    const std::string name = ResolvedName(path);
    const auto found = by_name_.find(name);
    if (found != by_name_.end()) {
        return found->second;
    }
    const fs::path as_path(name);
    for (const Sequence& sequence : sequences_) {
        // name is already resolved and folded, so its folder compares directly with the stored
        // folder text, and the message names the resolved path rather than the one given.
        if (as_path.parent_path().string() == sequence.folder &&
            NumberInSequence(sequence, as_path.filename().string())) {
            return SequenceFileDescription(name, sequence.layer_id);
        }
    }
    return std::nullopt;
}

}  // namespace quillet::cli
