// UTF-8 decoding and encoding, shared by the text routines and the POSIX locale services.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace volumar::platform {

// Decodes one UTF-8 character at text[i] into cp; returns its length, or 0 when the bytes
// there are not UTF-8 (a stray continuation byte, a cut or overlong sequence, a surrogate).
size_t DecodeUtf8(std::string_view text, size_t i, char32_t& cp);

// Appends the UTF-8 bytes of cp.
void EncodeUtf8(char32_t cp, std::string& out);

// True when the whole text is UTF-8.
bool IsUtf8(std::string_view text);

}  // namespace volumar::platform
