// Placeholder until the Windows command-line rule lands.
#include "platform/command_line.h"

namespace volumar::platform {
std::vector<std::string> SplitCommandLine(std::string_view, size_t) { return {}; }
}  // namespace volumar::platform
