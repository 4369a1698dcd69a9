// The Windows console service on handles the test owns: pipes for the redirected cases, and a
// screen buffer and the console input when a console is there.
#include "platform/console_io_win32.h"

#include <gtest/gtest.h>
#include <windows.h>

#include "platform/win32_handle.h"

namespace volumar::platform {
namespace {

struct TPipe {
  TKernelHandle Read, Write;
  TPipe() { CreatePipe(Read.Out(), Write.Out(), nullptr, 1 << 16); }
  std::string Drain() {
    std::string text;
    DWORD avail = 0;
    while (PeekNamedPipe(Read.Get(), nullptr, 0, nullptr, &avail, nullptr) && avail > 0) {
      std::string chunk(avail, '\0');
      DWORD got = 0;
      if (!ReadFile(Read.Get(), chunk.data(), avail, &got, nullptr)) break;
      text.append(chunk, 0, got);
    }
    return text;
  }
};

TEST(Win32ConsoleIoTest, FirstInvalidStandardHandleIsTheMissingOne) {
  TPipe p;
  HANDLE ok = p.Write.Get();
  HANDLE bad = INVALID_HANDLE_VALUE;
  const struct {
    HANDLE out, err, in;
    int missing;
  } cases[] = {
      {ok, ok, ok, 0},
      {bad, bad, bad, 1},
      {ok, bad, bad, 2},
      {ok, ok, bad, 3},
      // Only the invalid-handle value fails; a null handle shows up later as redirection.
      {nullptr, nullptr, nullptr, 0},
  };
  for (const auto& c : cases) {
    auto io = NewWin32ConsoleIo(c.out, c.err, c.in);
    EXPECT_EQ(io->MissingHandle(), c.missing);
  }
  int32_t rows = 0, cols = 0;
  EXPECT_FALSE(NewWin32ConsoleIo(nullptr, nullptr, nullptr)->QueryScreen(rows, cols));
}

TEST(Win32ConsoleIoTest, RedirectedHandlesGetOutputAndMessages) {
  TPipe out, err, in;
  auto io = NewWin32ConsoleIo(out.Write.Get(), err.Write.Get(), in.Read.Get());
  int32_t rows = 0, cols = 0;
  EXPECT_FALSE(io->QueryScreen(rows, cols));

  const std::string bytes("line\r\n\x0c\x00end", 10);
  EXPECT_EQ(io->WriteOut(bytes, nullptr), TWriteOutcome::woWritten);
  EXPECT_EQ(out.Drain(), bytes);

  // A redirected error handle is no terminal, yet takes the messages.
  EXPECT_FALSE(io->ErrIsTerminal());
  io->WriteErr("message\r\n");
  EXPECT_EQ(err.Drain(), "message\r\n");

  // Input that is no console reads as End, and says so.
  EXPECT_EQ(io->ReadKey(), EndKey);
  EXPECT_TRUE(io->KeyReadFailed());
}

// The console itself: wine gives a working console only when its standard handles are a
// terminal, so under CTest's pipes these are skipped; tests/e2e_win runs them on one.
class Win32ConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    input_.Reset(CreateFileA("CONIN$", GENERIC_READ | GENERIC_WRITE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                             nullptr));
    screen_.Reset(CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                            CONSOLE_TEXTMODE_BUFFER, nullptr));
    CONSOLE_SCREEN_BUFFER_INFO info;
    DWORD mode;
    if (!input_.Valid() || !screen_.Valid() || !GetConsoleMode(input_.Get(), &mode) ||
        !GetConsoleScreenBufferInfo(screen_.Get(), &info))
      GTEST_SKIP() << "no console: wine has one only on a terminal";
    savedMode_ = mode;
    FlushConsoleInputBuffer(input_.Get());
  }
  void TearDown() override {
    if (input_.Valid()) SetConsoleMode(input_.Get(), savedMode_);
  }

  void PushKey(bool down, char ch, WORD vk, WORD scan, DWORD controlState) {
    INPUT_RECORD r{};
    r.EventType = KEY_EVENT;
    r.Event.KeyEvent.bKeyDown = down;
    r.Event.KeyEvent.wRepeatCount = 1;
    r.Event.KeyEvent.wVirtualKeyCode = vk;
    r.Event.KeyEvent.wVirtualScanCode = scan;
    r.Event.KeyEvent.uChar.AsciiChar = ch;
    r.Event.KeyEvent.dwControlKeyState = controlState;
    Push(r);
  }
  void Push(const INPUT_RECORD& r) {
    DWORD n = 0;
    ASSERT_TRUE(WriteConsoleInputA(input_.Get(), &r, 1, &n));
  }

  TKernelHandle input_, screen_;
  DWORD savedMode_ = 0;
};

TEST_F(Win32ConsoleTest, ScreenSizeIsTheBufferSize) {
  ASSERT_TRUE(SetConsoleScreenBufferSize(screen_.Get(), COORD{320, 90}));
  auto io = NewWin32ConsoleIo(screen_.Get(), screen_.Get(), input_.Get());
  int32_t rows = 0, cols = 0;
  ASSERT_TRUE(io->QueryScreen(rows, cols));
  EXPECT_EQ(rows, 90);
  EXPECT_EQ(cols, 320);
  DWORD mode = 0;
  ASSERT_TRUE(GetConsoleMode(input_.Get(), &mode));
  EXPECT_EQ(mode, 1u) << "processed input only: no line editing, no echo";
}

TEST_F(Win32ConsoleTest, ClearScreenBlanksEveryCellAndHomesTheCursor) {
  // Larger than any window the test may run in: a buffer is never smaller than its window.
  ASSERT_TRUE(SetConsoleScreenBufferSize(screen_.Get(), COORD{300, 70}));
  const DWORD cells = 300 * 70;
  DWORD n = 0;
  FillConsoleOutputCharacterA(screen_.Get(), '#', cells, COORD{0, 0}, &n);
  FillConsoleOutputAttribute(screen_.Get(), 0x1F, cells, COORD{0, 0}, &n);
  SetConsoleCursorPosition(screen_.Get(), COORD{30, 69});

  NewWin32ConsoleIo(screen_.Get(), screen_.Get(), input_.Get())->ClearScreen();

  std::string chars(cells, '\0');
  std::vector<WORD> attrs(cells);
  ASSERT_TRUE(ReadConsoleOutputCharacterA(screen_.Get(), chars.data(), cells, COORD{0, 0}, &n));
  EXPECT_EQ(n, cells);
  ASSERT_TRUE(ReadConsoleOutputAttribute(screen_.Get(), attrs.data(), cells, COORD{0, 0}, &n));
  EXPECT_EQ(chars, std::string(cells, ' '));
  EXPECT_EQ(attrs, std::vector<WORD>(cells, 7));
  CONSOLE_SCREEN_BUFFER_INFO info;
  ASSERT_TRUE(GetConsoleScreenBufferInfo(screen_.Get(), &info));
  EXPECT_EQ(info.dwCursorPosition.X, 0);
  EXPECT_EQ(info.dwCursorPosition.Y, 0);
}

TEST_F(Win32ConsoleTest, ReadKeyTakesKeyPressesAndSkipsTheRest) {
  constexpr DWORD Shift = 0x10, LeftCtrl = 0x08, RightAlt = 0x01, NumLockOn = 0x20;
  PushKey(false, 'x', 'X', 45, 0);  // a release
  INPUT_RECORD mouse{};
  mouse.EventType = MOUSE_EVENT;
  Push(mouse);
  PushKey(true, 0, VK_SHIFT, 42, Shift);   // Shift alone
  PushKey(true, 0, VK_UP, 72, LeftCtrl);   // Ctrl+Up
  PushKey(true, 0, VK_F1, 59, RightAlt);   // AltGr+F1
  PushKey(true, 0, VK_SCROLL, 70, Shift);  // Scroll Lock with Shift: taken
  PushKey(true, 0, VK_UP, 72, NumLockOn);  // a lock state is no modifier
  PushKey(true, 0, VK_F1, 59, 0);
  PushKey(true, 'J', 'J', 36, Shift);   // Shift+j has a character
  PushKey(true, 1, 'A', 30, LeftCtrl);  // so has Ctrl+a
  PushKey(true, 27, VK_ESCAPE, 1, 0);
  PushKey(true, 0, VK_NUMLOCK, 69, LeftCtrl);  // Num Lock with Ctrl: taken
  PushKey(true, 0, VK_ESCAPE, 1, 0);           // Esc without its character, as wine gives it
  PushKey(true, 0, VK_HOME, 0, 0);             // Home without a scan code

  auto io = NewWin32ConsoleIo(screen_.Get(), screen_.Get(), input_.Get());
  const TKey expected[] = {{0, 70}, {0, 72}, {0, 59},  {'J', 0},
                           {1, 0},  {27, 0}, {0, 69}, {27, 0}, {0, ScanHome}};
  for (const TKey& k : expected) {
    EXPECT_EQ(io->ReadKey(), k) << "expected " << int(k.Char) << "," << int(k.Scan);
    EXPECT_FALSE(io->KeyReadFailed());
  }
}

TEST_F(Win32ConsoleTest, InputModeIsPutBackOnTheWayOut) {
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  DWORD before = 0, during = 0, after = 0;
  if (!GetConsoleMode(in, &before)) GTEST_SKIP() << "standard input is no console";
  ASSERT_NE(before, 1u);
  IConsoleIo& native = NativeConsoleIo();
  ASSERT_EQ(native.MissingHandle(), 0);
  ASSERT_TRUE(GetConsoleMode(in, &during));
  EXPECT_EQ(during, 1u);
  native.RestoreTerminal();
  ASSERT_TRUE(GetConsoleMode(in, &after));
  EXPECT_EQ(after, before);
}

TEST(Win32ConsoleIoTest, RedirectedTextIsInTheCodePageUnlessUtf8IsAsked) {
  if (GetACP() != 1252) GTEST_SKIP() << "the expected bytes are code page 1252";
  TPipe out, err, in;
  auto io = NewWin32ConsoleIo(out.Write.Get(), err.Write.Get(), in.Read.Get());
  EXPECT_EQ(io->OutputCharset(), "iso-8859-1");
  const struct {
    std::string text, codePage;
  } held[] = {
      {"caf\u00e9 \u00c9t\u00e9 \u20ac", "caf\xE9 \xC9t\xE9 \x80"},
      // The tree's characters are the code page 437 bytes Windows reports have always had.
      {"\u2514\u2500\u2500\u251c\u2502 x", "\xC0\xC4\xC4\xC3\xB3 x"},
  }, lacked[] = {
      {"\u0395\u03bb\u03bb\u03b7\u03bd\u03b9\u03ba\u03ac \u65e5\u672c", "???????? ??"},
      // Never a look-alike: another name would be shown in its place.
      {"\u0100dam \uff21", "?dam ?"},
      {"caf\xe9", "caf?"},  // a byte that is not UTF-8
      // One '?' for a character beyond the first plane, and for a lone half of one.
      {"x\U0001F600y \xED\xA0\xBD", "x?y ?"},
  };
  for (const auto& c : held) {
    ASSERT_EQ(io->WriteOut(c.text, nullptr), TWriteOutcome::woWritten);
    EXPECT_EQ(out.Drain(), c.codePage);
    io->WriteErr(c.text);
    EXPECT_EQ(err.Drain(), c.codePage);
  }
  EXPECT_FALSE(io->OutputCharsReplaced());
  for (const auto& c : lacked) {
    ASSERT_EQ(io->WriteOut(c.text, nullptr), TWriteOutcome::woWritten);
    EXPECT_EQ(out.Drain(), c.codePage);
  }
  EXPECT_TRUE(io->OutputCharsReplaced());

  io->SetUtf8Output(true);
  EXPECT_EQ(io->OutputCharset(), "utf-8");
  for (const auto& c : lacked) {
    ASSERT_EQ(io->WriteOut(c.text, nullptr), TWriteOutcome::woWritten);
    EXPECT_EQ(out.Drain(), c.text);
    io->WriteErr(c.text);
    EXPECT_EQ(err.Drain(), c.text);
  }
}

TEST(Win32ConsoleIoTest, AClosedReaderIsToldApartFromAFailure) {
  TPipe out, err, in;
  auto io = NewWin32ConsoleIo(out.Write.Get(), err.Write.Get(), in.Read.Get());
  out.Read.Reset();
  std::string reason;
  EXPECT_EQ(io->WriteOut("report", &reason), TWriteOutcome::woReaderGone);
  auto closed = NewWin32ConsoleIo(nullptr, err.Write.Get(), in.Read.Get());
  EXPECT_EQ(closed->WriteOut("report", &reason), TWriteOutcome::woFailed);
  EXPECT_FALSE(reason.empty());
}

TEST_F(Win32ConsoleTest, NamesOfEveryScriptShowAsThemselves) {
  auto io = NewWin32ConsoleIo(screen_.Get(), screen_.Get(), input_.Get());
  const std::wstring expected = L"\u0395\u03bb caf\u00e9 \u2514\u2500";
  for (int target = 0; target < 2; ++target) {
    SetConsoleCursorPosition(screen_.Get(), COORD{0, 0});
    const std::string text = "\u0395\u03bb caf\u00e9 \u2514\u2500";
    if (target == 0)
      ASSERT_EQ(io->WriteOut(text, nullptr), TWriteOutcome::woWritten);
    else
      io->WriteErr(text);
    wchar_t shown[16] = {};
    DWORD n = 0;
    ASSERT_TRUE(ReadConsoleOutputCharacterW(screen_.Get(), shown, static_cast<DWORD>(expected.size()),
                                            COORD{0, 0}, &n));
    EXPECT_EQ(std::wstring(shown, n), expected) << (target == 0 ? "output" : "error");
  }
  EXPECT_FALSE(io->OutputCharsReplaced());
}

TEST_F(Win32ConsoleTest, ErrorTextReachesTheConsole) {
  auto io = NewWin32ConsoleIo(screen_.Get(), screen_.Get(), input_.Get());
  EXPECT_TRUE(io->ErrIsTerminal());
  SetConsoleCursorPosition(screen_.Get(), COORD{0, 0});
  io->WriteErr("| spinning");
  char text[10] = {};
  DWORD n = 0;
  ASSERT_TRUE(ReadConsoleOutputCharacterA(screen_.Get(), text, 10, COORD{0, 0}, &n));
  EXPECT_EQ(std::string(text, n), "| spinning");
}

}  // namespace
}  // namespace volumar::platform
