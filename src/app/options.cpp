// Placeholder until option parsing lands.
#include "app/options.h"

namespace volumar {
void ReadDefaultParams() {}
void LoadOptions(const std::vector<std::string>&) {}
void ApplyOptionString(std::string_view) {}
void ApplyOption(std::string_view) {}
int64_t ParseSize(std::string_view) { return 0; }
bool ParseDepth(std::string_view) { return false; }
void ShowHelp() {}
void ShowWelcome() {}
}  // namespace volumar
