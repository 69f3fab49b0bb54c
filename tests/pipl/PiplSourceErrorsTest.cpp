// Bad PiPL sources: one clear error at the right line, and nothing written.
#include "PiplSource.h"
#include "SourceError.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// Each entry pairs a malformed source with the 1-based line where its fault sits and a piece of
// the message expected for it; what only labels the case in the failure trace.
struct BadSource {
    const char* what;
    const char* text;
    int line;
    const char* messagePart;
};

const BadSource kBadSources[] = {
    {"missing comma", "{\n\"properties\": [\n{\"key\": \"kind\", \"fourcc\": \"eFKT\"}\n{\"key\": \"x\"}]}", 4,
     "expected ',' or ']'"},
    {"unterminated string", "{\n\"properties\": [\n{\"key\": \"kind}\n]}", 3, "unterminated string"},
    {"short key", "{\"properties\": [\n{\"key\": \"kin\", \"u32\": 0}]}", 2, "exactly four characters"},
    {"no value field", "{\"properties\": [\n\n{\"key\": \"eGLO\"}]}", 3, "has no value field"},
    {"two value fields", "{\"properties\": [\n{\"key\": \"eGLO\",\n\"u32\": 1,\n\"u16\": 2}]}", 4, "two values"},
    {"unknown field", "{\"properties\": [\n{\"key\": \"eGLO\", \"u32\": 1,\n\"colour\": 2}]}", 3, "unknown field"},
    {"u16 out of range", "{\"properties\": [\n{\"key\": \"eINF\", \"u16\": 65536}]}", 2, "out of range"},
    {"u32 out of range", "{\"properties\": [\n{\"key\": \"eGLO\", \"u32\": \"0x100000000\"}]}", 2, "out of range"},
    {"negative number", "{\"properties\": [\n{\"key\": \"eGLO\", \"u32\": -1}]}", 2, "negative"},
    {"bad hex", "{\"properties\": [\n{\"key\": \"eGLO\", \"u32\": \"0x8g\"}]}", 2, "not a hexadecimal"},
    {"fraction", "{\"properties\": [\n{\"key\": \"eGLO\", \"u32\": 1.5}]}", 2, "whole decimal"},
    {"pair of three", "{\"properties\": [\n{\"key\": \"ePVR\", \"u16pair\": [1, 2, 3]}]}", 2, "exactly two"},
    {"duplicate key", "{\"properties\": [\n{\"key\": \"ePVR\",\n\"key\": \"eSVR\"}]}", 3, "duplicate key"},
    {"no list", "{\n\"props\": []}", 2, "unknown top-level field"},
    {"trailing text", "{\"properties\": []}\n}", 2, "after the end"},
};

// Guards against a malformed source being half-accepted, or reported without
// the line that holds the mistake.
TEST(PiplSourceErrors, EachFaultIsReportedAtItsLine)
{
    // Each source is read on its own, so one case that is wrongly accepted does not hide the rest.
    for (const BadSource& bad : kBadSources) {
        SCOPED_TRACE(bad.what);
        // Only SourceError is caught, so any other exception escapes and fails the test outright.
        try {
            pipl::ReadPiplSource(bad.text);
            ADD_FAILURE() << "accepted";
        } catch (const pipl::SourceError& error) {
            EXPECT_EQ(bad.line, error.line());
            // A substring match lets the wording around the key phrase change without breaking the
            // test.
            EXPECT_NE(std::string(error.what()).find(bad.messagePart), std::string::npos) << error.what();
        }
    }
}

// Guards against a Pascal string longer than its length byte can say being
// silently truncated into a corrupt list.
TEST(PiplSourceErrors, OverlongPascalStringIsRefused)
{
    // 256 characters is one more than the 255 a single length byte can hold.
    const std::string text = "{\"properties\": [{\"key\": \"name\", \"pascal\": \"" + std::string(256, 'a') + "\"}]}";
    EXPECT_THROW(pipl::ReadPiplSource(text), pipl::SourceError);
}

// Reads the whole file through its stream buffer; a file that cannot be opened yields an empty
// string, which then fails the message checks below.
std::string ReadText(const std::filesystem::path& path)
{
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Guards against the build step failing without saying where, or leaving a
// stale or partial output behind that a later build would pick up.
TEST(PiplSourceErrors, GeneratorNamesFileAndLineAndWritesNothing)
{
    namespace fs = std::filesystem;
    // The scratch, fixture and generator paths come from macros defined at compile time.
    const fs::path scratch = QUILLET_PIPL_SCRATCH;
    fs::create_directories(scratch);
    const fs::path prefix = scratch / "malformed";
    // Outputs left by an earlier run are removed first, so the checks that nothing exists cannot
    // pass on leftovers or fail on them; removing a missing file is not an error.
    fs::remove(prefix.string() + ".pipl");
    fs::remove(prefix.string() + "_pipl.c");
    const fs::path stderrPath = scratch / "malformed.stderr";

    const std::string source = std::string(QUILLET_PIPL_FIXTURES) + "/MissingComma.json";
    // Each path is quoted for the shell, and 2> sends only the generator's error stream to the
    // file that is read back below.
    const std::string command = std::string("\"") + QUILLET_PIPL_GEN_EXE + "\" \"" + source + "\" \"" +
                                prefix.string() + "\" 2> \"" + stderrPath.string() + "\"";
    const int status = std::system(command.c_str());

    // Any nonzero status counts as failure, since the value std::system returns is
    // implementation-defined beyond zero meaning success.
    EXPECT_NE(0, status);
    const std::string message = ReadText(stderrPath);
    // The message must use the "path:line: error: text" form with the fixture's full path.
    EXPECT_NE(message.find(source + ":5: error: expected ',' or ']'"), std::string::npos) << message;
    // Exactly one newline means one message line.
    EXPECT_EQ(1, std::count(message.begin(), message.end(), '\n')) << "one line, not a cascade: " << message;
    EXPECT_FALSE(fs::exists(prefix.string() + ".pipl"));
    EXPECT_FALSE(fs::exists(prefix.string() + "_pipl.c"));
}

}  // namespace
