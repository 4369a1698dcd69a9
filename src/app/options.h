// Option sources and parsing.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace volumar {

void ReadDefaultParams();
// Applies the default parameters, the environment variable, then the arguments (the
// command line without element 0).
void LoadOptions(const std::vector<std::string>& arguments);
void ApplyOptionString(std::string_view text);
void ApplyOption(std::string_view word);
int64_t ParseSize(std::string_view upperText);
bool ParseDepth(std::string_view upperWord);
void ShowHelp();
void ShowWelcome();

// The Windows command-line rule: codes 1-32 separate, quotes group and are dropped, an
// element ends after maxElementLength characters. Element 0 (the program) is included.
std::vector<std::string> SplitCommandLine(std::string_view line, size_t maxElementLength);

}  // namespace volumar
