#include "host/image/AtomicWrite.h"

#include "tests/scene/TestFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace quillet::host {
namespace {

namespace fs = std::filesystem;
using quillet::testing::TempFolder;

std::string FileText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> HiddenNames(const fs::path& folder)
{
    std::vector<std::string> hidden;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().filename().string().rfind('.', 0) == 0) {
            hidden.push_back(entry.path().filename().string());
        }
    }
    return hidden;
}

enum class AtTheName { Nothing, File, DanglingLink, LinkToFile };

// Guards against a file that must not replace another replacing it anyway
// (a symbolic link that leads nowhere counts as something there), against
// a refused write leaving its temporary file, and against the replacing
// write no longer replacing.
TEST(AtomicWrite, RefusesWhateverIsAtTheNameAndReplacesWhenAsked)
{
#if defined(_WIN32)
    GTEST_SKIP() << "symbolic links need privileges on Windows";
#else
    struct Case {
        const char* what;
        AtTheName there;
        ExistingFile existing;
        bool written;  // else refused, with what was there left as it was
    };
    const Case cases[] = {
        {"nothing, refusing", AtTheName::Nothing, ExistingFile::Refuse, true},
        {"a file, refusing", AtTheName::File, ExistingFile::Refuse, false},
        {"a dangling link, refusing", AtTheName::DanglingLink, ExistingFile::Refuse, false},
        {"a link to a file, refusing", AtTheName::LinkToFile, ExistingFile::Refuse, false},
        {"nothing, replacing", AtTheName::Nothing, ExistingFile::Replace, true},
        {"a file, replacing", AtTheName::File, ExistingFile::Replace, true},
        {"a dangling link, replacing", AtTheName::DanglingLink, ExistingFile::Replace, true},
        {"a link to a file, replacing", AtTheName::LinkToFile, ExistingFile::Replace, true},
    };
    const std::vector<std::uint8_t> bytes{'n', 'e', 'w'};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        const fs::path frame = folder.path() / "frames" / "f.png";
        const fs::path elsewhere = folder.path() / "elsewhere.png";
        fs::create_directories(frame.parent_path());
        folder.Write("elsewhere.png", "keep me");
        switch (c.there) {
            case AtTheName::Nothing:
                break;
            case AtTheName::File:
                folder.Write("frames/f.png", "keep me");
                break;
            case AtTheName::DanglingLink:
                fs::create_symlink(folder.path() / "nowhere.png", frame);
                break;
            case AtTheName::LinkToFile:
                fs::create_symlink(elsewhere, frame);
                break;
        }

        bool refused = false;
        try {
            WriteFileAtomically(frame.string(), bytes, c.existing);
        } catch (const FileExistsError& error) {
            refused = true;
            EXPECT_EQ(std::string(error.what()), frame.string());
        }
        EXPECT_EQ(refused, !c.written);
        EXPECT_EQ(HiddenNames(frame.parent_path()), std::vector<std::string>{});
        EXPECT_EQ(FileText(elsewhere), "keep me") << "a link's target is never written through";
        if (c.written) {
            EXPECT_FALSE(fs::is_symlink(frame));
            EXPECT_EQ(FileText(frame), "new");
        } else if (c.there == AtTheName::File) {
            EXPECT_EQ(FileText(frame), "keep me");
        } else {
            EXPECT_TRUE(fs::is_symlink(frame)) << "the link stays";
            EXPECT_FALSE(fs::exists(folder.path() / "nowhere.png"));
        }
    }
#endif
}

}  // namespace
}  // namespace quillet::host
