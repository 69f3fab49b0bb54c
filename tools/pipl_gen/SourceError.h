// The one kind of failure the generator reports: something wrong at a line of
// the PiPL source. main() prefixes the file name, so every message reads
// "FILE:LINE: error: ..." like a compiler's.
#pragma once

#include <stdexcept>
#include <string>

namespace pipl {

class SourceError : public std::runtime_error {
public:
    SourceError(int line, const std::string& message) : std::runtime_error(message), line_(line) {}
    int line() const { return line_; }

private:
    int line_;
};

}  // namespace pipl
