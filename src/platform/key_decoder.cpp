#include "platform/key_decoder.h"

#include <algorithm>

namespace volumar::platform {

namespace {

constexpr uint8_t Esc = 27;
constexpr int ParamLimit = 9999;

// The final letter shared by "ESC [" and "ESC O" cursor keys.
TKey CursorKey(int b) {
  switch (b) {
    case 'A':
      return {0, ScanUp};
    case 'B':
      return {0, ScanDown};
    case 'H':
      return {0, ScanHome};
    case 'F':
      return {0, ScanEnd};
    default:
      return {};
  }
}

// Finishes a CSI sequence (after "ESC ["): parameter and intermediate bytes, then the final
// byte. Returns the key, or {0,0} for a sequence the program does not act on.
TKey DecodeCsi(IByteSource& in) {
  int first = in.ReadByte(EscapeWaitMs);
  if (first < 0) return {};
  if (first == '[') {  // Linux console function keys: ESC [ [ A .. E
    int k = in.ReadByte(EscapeWaitMs);
    return k == 'A' ? TKey{0, ScanF1} : TKey{};
  }
  int params[2] = {0, 0};
  int paramCount = 0;
  bool sawDigit = false, other = false;
  int b = first;
  for (;;) {
    if (b >= '0' && b <= '9') {
      // A parameter saturates rather than overflows: no key the program knows has a long one.
      if (paramCount < 2 && params[paramCount] < ParamLimit)
        params[paramCount] = std::min(params[paramCount] * 10 + (b - '0'), ParamLimit);
      sawDigit = true;
    } else if (b == ';') {
      ++paramCount;
      other = true;  // a second parameter means a modifier
    } else if (b >= 0x20 && b <= 0x3F) {
      other = true;
    } else {
      break;  // final byte (or garbage: stop either way)
    }
    b = in.ReadByte(EscapeWaitMs);
    if (b < 0) return {};
  }
  if (other) return {};
  if (!sawDigit) return CursorKey(b);
  if (b != '~') return {};
  switch (params[0]) {
    case 1:
    case 7:
      return {0, ScanHome};
    case 4:
    case 8:
      return {0, ScanEnd};
    case 5:
      return {0, ScanPgUp};
    case 6:
      return {0, ScanPgDn};
    case 11:
      return {0, ScanF1};
    default:
      return {};
  }
}

TKey DecodeSs3(IByteSource& in) {
  int b = in.ReadByte(EscapeWaitMs);
  return b == 'P' ? TKey{0, ScanF1} : CursorKey(b);
}

}  // namespace

TKey DecodeKey(IByteSource& in) {
  for (;;) {
    int b = in.ReadByte(-1);
    if (b == ScreenChangedByte) return ScreenChangedKey;
    if (b < 0) return EndKey;
    if (b == '\r' || b == '\n') return {13, 0};
    if (b != Esc) return {static_cast<uint8_t>(b), 0};
    int next = in.ReadByte(EscapeWaitMs);
    if (next < 0) return {Esc, 0};
    TKey k;
    if (next == '[') {
      k = DecodeCsi(in);
    } else if (next == 'O') {
      k = DecodeSs3(in);
    } else {
      continue;  // Alt+key and the like: skipped
    }
    if (k.Scan != 0) return k;
  }
}

std::optional<TKey> KeyFromConsoleEvent(const TConsoleKeyEvent& event) {
  constexpr uint32_t ModifierBits = 0x1F;  // right/left Alt, right/left Ctrl, Shift
  constexpr uint16_t VkEscape = 0x1B, VkNumLock = 0x90, VkScrollLock = 0x91;
  static constexpr struct {
    uint16_t VirtualKey;
    uint8_t Scan;
  } keys[] = {{0x21, ScanPgUp}, {0x22, ScanPgDn}, {0x23, ScanEnd}, {0x24, ScanHome},
              {0x26, ScanUp},   {0x28, ScanDown}, {0x70, ScanF1}};
  if (!event.Down) return std::nullopt;
  if (event.Char != 0) return TKey{event.Char, 0};
  const bool modified = (event.ControlState & ModifierBits) != 0;
  // Lock keys are taken whatever is held with them, as the console always gave them.
  if (modified && event.VirtualKey != VkNumLock && event.VirtualKey != VkScrollLock)
    return std::nullopt;
  if (event.VirtualKey == VkEscape) return TKey{27, 0};
  for (const auto& k : keys)
    if (event.VirtualKey == k.VirtualKey) return TKey{0, k.Scan};
  return TKey{0, static_cast<uint8_t>(event.ScanCode & 0xFF)};
}

}  // namespace volumar::platform
