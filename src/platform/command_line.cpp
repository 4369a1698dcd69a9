#include "platform/command_line.h"

#include <algorithm>

#include "platform/utf8.h"

namespace volumar::platform {

namespace {

// Codes 1-32; NUL ends the line as it ends the system's command-line text.
bool IsSeparator(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u >= 1 && u <= 32;
}

}  // namespace

std::vector<std::string> SplitCommandLine(std::string_view line, size_t maxElementLength) {
  if (auto nul = line.find('\0'); nul != std::string_view::npos) line = line.substr(0, nul);
  if (maxElementLength == 0) maxElementLength = line.size() + 1;  // no limit
  std::vector<std::string> elements;
  size_t i = 0;
  const size_t n = line.size();
  for (;;) {
    // Separators and empty quote pairs before an element are skipped alike.
    for (;;) {
      while (i < n && IsSeparator(line[i])) ++i;
      if (i + 1 < n && line[i] == '"' && line[i + 1] == '"') {
        i += 2;
        continue;
      }
      break;
    }
    if (i >= n) break;

    std::string element;
    size_t characters = 0;
    bool inQuotes = false;
    bool sawQuote = false;
    while (i < n && characters < maxElementLength) {
      const char c = line[i];
      if (c == '"') {
        inQuotes = !inQuotes;
        sawQuote = true;
        ++i;
      } else if (!inQuotes && IsSeparator(c)) {
        break;
      } else {
        // A character whole: a cut never splits one.
        char32_t cp = 0;
        const size_t length = std::max<size_t>(DecodeUtf8(line, i, cp), 1);
        element.append(line.substr(i, length));
        i += length;
        ++characters;
      }
    }
    // A lone quote at the very end makes no element: there is nothing in it to apply.
    if (!element.empty() || !sawQuote) elements.push_back(std::move(element));
    // A cut element leaves the rest to start the next one, out of any quoted stretch.
  }
  return elements;
}

}  // namespace volumar::platform
