// Option sources and parsing.
#pragma once

#include <cstdint>
#include <span>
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
// A size option's bytes, and whether they are the size as written: false for a text that is
// no size (0 bytes), a negative size, a fraction of a unit and a size beyond the largest.
struct TSizeText {
  int64_t Bytes;
  bool AsGiven;
};
TSizeText ReadSize(std::string_view upperText);
int64_t ParseSize(std::string_view upperText);
bool ParseDepth(std::string_view upperWord);
void ShowHelp();
// The lines ShowHelp writes after the help text as it always was: the options added since.
std::span<const std::string_view> AddedHelpLines();
void ShowWelcome();

}  // namespace volumar
