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

std::string Repeated(const std::string& piece, int times)
{
    std::string text;
    for (int i = 0; i < times; ++i) {
        text += piece;
    }
    return text;
}

// Guards against a temporary name longer than the folder takes (a frame that
// fits failing on it), against a cut that splits a UTF-8 character into
// invalid bytes, against the unique ending being the part that gives way
// (two writers would then share a name), and against short names changing.
TEST(AtomicWrite, TemporaryNameFitsWhereTheFinalNameFits)
{
    const std::string unique = "12345-6-789012";
    EXPECT_EQ(TemporaryFileName("f.png", unique, 255), ".f.png.12345-6-789012.tmp");

    const std::string ending = "." + unique + ".tmp";  // 19 bytes; with the dot 20 around the copy
    struct Case {
        const char* what;
        std::string final_name;
        std::size_t name_max;
        std::size_t kept;  // bytes of final_name copied
    };
    const Case cases[] = {
        {"a name that just fits, whole", std::string(235, 'a'), 255, 235},
        {"a 239-byte name, cut", std::string(239, 'a'), 255, 235},
        {"a 255-byte name, cut", std::string(255, 'a'), 255, 235},
        {"two-byte characters, cut before the one split", Repeated("\xC3\xA9", 120), 255, 234},
        {"three-byte characters", Repeated("\xE2\x82\xAC", 80), 255, 234},
        {"four-byte characters", Repeated("\xF0\x9F\x98\x80", 60), 255, 232},
        {"a smaller limit", std::string(200, 'a'), 143, 123},
        {"bytes that are not UTF-8, cut where they fall", std::string(240, '\x80'), 255, 235},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = TemporaryFileName(c.final_name, unique, c.name_max);
        EXPECT_EQ(name, "." + c.final_name.substr(0, c.kept) + ending);
        EXPECT_LE(name.size(), c.name_max);
    }
}

// Guards against a name the folder takes that cannot be written, and against
// a shortened temporary name escaping the clean-up after the move.
TEST(AtomicWrite, WritesANameOfTheLongestLength)
{
#if defined(_WIN32)
    GTEST_SKIP() << "a path past 260 characters needs a process that opted in to long paths on Windows";
#endif
    TempFolder folder;
    const std::string name = std::string(251, 'n') + ".png";  // 255 bytes
    const std::vector<std::uint8_t> bytes{'l', 'o', 'n', 'g'};
    for (ExistingFile existing : {ExistingFile::Refuse, ExistingFile::Replace}) {
        WriteFileAtomically((folder.path() / name).string(), bytes, existing);
        EXPECT_EQ(FileText(folder.path() / name), "long");
        EXPECT_EQ(HiddenNames(folder.path()), std::vector<std::string>{});
    }
}

}  // namespace
}  // namespace quillet::host
