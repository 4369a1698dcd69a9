// Terminal bytes to PC key codes.
#include "platform/key_decoder.h"

#include <gtest/gtest.h>

#include <string>

namespace volumar::platform {
namespace {

// Bytes that arrive at once; a timeout after the last one.
class ScriptedBytes : public IByteSource {
 public:
  explicit ScriptedBytes(std::string bytes) : bytes_(std::move(bytes)) {}
  int ReadByte(int) override {
    // -1 after the last byte stands for a timeout. Each byte is read as unsigned, so 0xff comes
    // back as 255 and not as that -1. The timeout argument is ignored.
    if (pos_ >= bytes_.size()) return -1;
    return static_cast<unsigned char>(bytes_[pos_++]);
  }
  // This shows how many bytes the decoder left unread.
  size_t Left() const { return bytes_.size() - pos_; }

 private:
  std::string bytes_;
  size_t pos_ = 0;
};

TEST(DecodeKeyTest, SequencesMapToScanCodes) {
  const struct {
    std::string bytes;
    TKey key;
  } cases[] = {
      {"\x1b[A", {0, ScanUp}},
      {"\x1bOA", {0, ScanUp}},
      {"\x1b[B", {0, ScanDown}},
      {"\x1bOB", {0, ScanDown}},
      {"\x1b[5~", {0, ScanPgUp}},
      {"\x1b[6~", {0, ScanPgDn}},
      {"\x1b[H", {0, ScanHome}},
      {"\x1b[1~", {0, ScanHome}},
      {"\x1b[7~", {0, ScanHome}},
      {"\x1bOH", {0, ScanHome}},
      {"\x1b[F", {0, ScanEnd}},
      {"\x1b[4~", {0, ScanEnd}},
      {"\x1b[8~", {0, ScanEnd}},
      {"\x1bOF", {0, ScanEnd}},
      {"\x1bOP", {0, ScanF1}},
      {"\x1b[11~", {0, ScanF1}},
      {"\x1b[[A", {0, ScanF1}},
      {"\x1b", {27, 0}},
      {"\r", {13, 0}},
      {"\n", {13, 0}},
      {"j", {'j', 0}},
      {" ", {' ', 0}},
      {"\x03", {3, 0}},
      {"\x0c", {12, 0}},
      {"\xe9", {0xe9, 0}},
      {"", EndKey},
  };
  // The "[" and "O" forms map to the same key, and Home, End and F1 each accept several codes. A
  // lone ESC followed by a timeout is the Esc key. Both CR and LF are Enter (13). A byte above
  // 0x7f passes through as a character. Empty input gives EndKey.
  for (const auto& c : cases) {
    ScriptedBytes in(c.bytes);
    TKey k = DecodeKey(in);
    EXPECT_EQ(k.Char, c.key.Char) << "bytes: " << c.bytes.substr(1);
    EXPECT_EQ(k.Scan, c.key.Scan) << "bytes: " << c.bytes.substr(1);
  }
}

TEST(DecodeKeyTest, ModifiedAndUnknownKeysAreSkipped) {
  // Ctrl+Up, Shift+F1, F5, Alt+j, then the key that counts.
  ScriptedBytes in("\x1b[1;5A\x1b[1;2P\x1b[15~\x1bjq");
  // Sequences with modifier parameters, an unknown F5 and ESC followed by a character are all read
  // and dropped; decoding goes on until 'q', and no bytes are left.
  TKey k = DecodeKey(in);
  EXPECT_EQ(k, (TKey{'q', 0}));
  EXPECT_EQ(in.Left(), 0u);
}

TEST(DecodeKeyTest, LongParametersSaturateInsteadOfWrapping) {
  const struct {
    std::string bytes;
    TKey key;
  } cases[] = {
      // Each would wrap a 32-bit number onto a small one if it were multiplied out.
      {"\x1b[99999999999~q", {'q', 0}},
      {"\x1b[4294967301~q", {'q', 0}},  // 2^32 + 5: not Page Up
      {"\x1b[1;99999999999999999999Aq", {'q', 0}},
      {"\x1b[0000000000000000006~", {0, ScanPgDn}},  // leading zeros keep the value
  };
  // 4294967301 taken modulo 2^32 would be 5, the Page Up code, so saturating keeps the number out
  // of range. Each whole sequence and the 'q' after it are consumed.
  for (const auto& c : cases) {
    ScriptedBytes in(c.bytes);
    EXPECT_EQ(DecodeKey(in), c.key) << c.bytes.substr(1);
    EXPECT_EQ(in.Left(), 0u) << c.bytes.substr(1);
  }
}

TEST(DecodeKeyTest, KeysAfterASequenceAreNotSwallowed) {
  // Decoding stops at the final "~", so 'j' comes back from the next call and EndKey from the one
  // after.
  ScriptedBytes in("\x1b[6~j");
  EXPECT_EQ(DecodeKey(in), (TKey{0, ScanPgDn}));
  EXPECT_EQ(DecodeKey(in), (TKey{'j', 0}));
  EXPECT_EQ(DecodeKey(in), EndKey);
}

TEST(ConsoleKeyEventTest, KeysByCharacterScanCodeOrVirtualKey) {
  constexpr uint32_t Shift = 0x10, LeftCtrl = 0x08, NumLockOn = 0x20;
  const struct {
    const char* what;
    TConsoleKeyEvent event;
    std::optional<TKey> key;
  } cases[] = {
      {"a character", {true, 'q', 'Q', 16, 0}, TKey{'q', 0}},
      {"a character with Shift", {true, 'J', 'J', 36, Shift}, TKey{'J', 0}},
      {"a release", {false, 'q', 'Q', 16, 0}, std::nullopt},
      {"Esc with its character", {true, 27, 0x1B, 1, 0}, TKey{27, 0}},
      // wine gives Esc without its character.
      {"Esc without a character", {true, 0, 0x1B, 1, 0}, TKey{27, 0}},
      {"Home by its scan code", {true, 0, 0x24, 71, 0}, TKey{0, ScanHome}},
      // Keys that arrive from a terminal may carry no scan code.
      {"Home without a scan code", {true, 0, 0x24, 0, 0}, TKey{0, ScanHome}},
      {"End without a scan code", {true, 0, 0x23, 0, NumLockOn}, TKey{0, ScanEnd}},
      {"Page Down without a scan code", {true, 0, 0x22, 0, 0}, TKey{0, ScanPgDn}},
      {"F1 without a scan code", {true, 0, 0x70, 0, 0}, TKey{0, ScanF1}},
      {"another key by its scan code", {true, 0, 0x7D, 0x58, 0}, TKey{0, 0x58}},
      {"Ctrl+Home", {true, 0, 0x24, 71, LeftCtrl}, std::nullopt},
      {"Shift alone", {true, 0, 0x10, 42, Shift}, std::nullopt},
      {"Ctrl+Esc without a character", {true, 0, 0x1B, 1, LeftCtrl}, std::nullopt},
      {"Scroll Lock with Shift", {true, 0, 0x91, 70, Shift}, TKey{0, 70}},
  };
  // The event is given as pressed, character, virtual key, scan code and control state. A release
  // gives no key. Esc, Home, End, Page Down and F1 are recognised from their virtual key when the
  // character or scan code is 0. Any Ctrl state drops the key, and Shift alone gives none. NumLock
  // and Shift do not drop a key that is reported by its scan code.
  for (const auto& c : cases) EXPECT_EQ(KeyFromConsoleEvent(c.event), c.key) << c.what;
}

}  // namespace
}  // namespace volumar::platform
