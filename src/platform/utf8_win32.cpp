#include "platform/utf8.h"

#include "platform/win32_text.h"

namespace volumar::platform {

std::string DocumentText(std::string_view text) {
  const std::wstring wide = AnsiToWide(text);
  if (wide.empty()) return {};
  const int len = static_cast<int>(wide.size());
  int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), len, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return {};
  std::string out(static_cast<size_t>(n), '\0');
  n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), len, out.data(), n, nullptr, nullptr);
  out.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return out;
}

}  // namespace volumar::platform
