// pipl_gen SOURCE OUT: reads a module's PiPL source and writes OUT.pipl (the
// raw bytes, for the Windows resource and for tests) and OUT_pipl.c (the same
// bytes for the ".pipl" section of a Linux module). Nothing is written unless
// the whole source is sound, and each output replaces its old version only
// once it is complete.
#include "CSourceWriter.h"
#include "PiplEncoder.h"
#include "PiplSource.h"
#include "SourceError.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

namespace {

bool ReadFile(const std::string& path, std::string& text)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    std::ostringstream buffer;
    buffer << in.rdbuf();
    text = buffer.str();
    return !in.bad();
}

bool WriteFileAtomically(const std::string& path, const std::string& contents)
{
    const std::string temporary = path + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out) {
            return false;
        }
        out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
        out.close();
        if (!out) {
            std::remove(temporary.c_str());
            return false;
        }
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::cerr << "usage: pipl_gen SOURCE.json OUT   (writes OUT.pipl and OUT_pipl.c)\n";
        return 2;
    }
    const std::string sourcePath = argv[1];
    const std::string outPrefix = argv[2];

    std::string text;
    if (!ReadFile(sourcePath, text)) {
        std::cerr << sourcePath << ": error: cannot read the file\n";
        return 1;
    }

    std::vector<std::uint8_t> bytes;
    try {
        bytes = pipl::EncodePipl(pipl::ReadPiplSource(text));
    } catch (const pipl::SourceError& error) {
        std::cerr << sourcePath << ":" << error.line() << ": error: " << error.what() << "\n";
        return 1;
    }

    const std::string rawPath = outPrefix + ".pipl";
    const std::string cPath = outPrefix + "_pipl.c";
    if (!WriteFileAtomically(rawPath, std::string(bytes.begin(), bytes.end()))) {
        std::cerr << rawPath << ": error: cannot write the file\n";
        return 1;
    }
    if (!WriteFileAtomically(cPath, pipl::WritePiplCSource(bytes, sourcePath))) {
        std::cerr << cPath << ": error: cannot write the file\n";
        return 1;
    }
    return 0;
}
