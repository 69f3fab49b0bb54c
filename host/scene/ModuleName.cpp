#include "host/scene/ModuleName.h"

namespace quillet::scene {
namespace {

bool EndsWith(const std::string& text, const std::string& suffix)
{
    return text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

bool IsModulePath(const std::string& module)
{
    // Both suffixes on every system: a scene written for one names a file on
    // the other too, and a missing file says so more plainly than a search.
    return module.find('/') != std::string::npos || module.find('\\') != std::string::npos ||
           EndsWith(module, ".so") || EndsWith(module, ".aex");
}

}  // namespace quillet::scene
