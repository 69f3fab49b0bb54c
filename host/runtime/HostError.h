// Errors the host reports to its caller (never to a module).
#pragma once

#include <stdexcept>

namespace quillet::host {

/// A refusal or bad input: one clear message that names the place (the module
/// file, the scene location), meant to be shown to the user as it is.
class HostError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// A scene parameter setting that does not fit the module's parameters
/// (unknown or ambiguous label, wrong value type, value out of range). The
/// message names the scene place.
class ParamBindingError : public HostError {
public:
    using HostError::HostError;
};

/// Scene input that could not be read while a frame was being prepared (a
/// frame missing from a layer's PNG sequence). The message names the scene
/// place; it concerns that frame only.
class SceneInputError : public HostError {
public:
    using HostError::HostError;
};

/// The trace file could not be opened or written: the call trace is
/// incomplete, which is a failed write, not a fault of the module.
class TraceFileError : public HostError {
public:
    using HostError::HostError;
};

}  // namespace quillet::host
