// The scan's progress line: its figures, and how it is drawn, kept to the screen and erased.
#include "app/progress.h"

#include <gtest/gtest.h>

#include "console/console.h"
#include "fakes.h"
#include "settings/settings.h"

namespace volumar {
namespace {

using std::chrono::seconds;
using testing::ProcessStateTest;

class ProgressTest : public ProcessStateTest {};

TEST_F(ProgressTest, TextCountsBytesAndTime) {
  const struct {
    int64_t Folders, Files, Bytes;
    seconds Elapsed;
    const char* Text;
  } cases[] = {
      {1, 1, 0, seconds(0), "Reading 1 folder, 1 file, 0 bytes, 0:00"},
      {2, 0, 1023, seconds(9), "Reading 2 folders, 0 files, 1,023 bytes, 0:09"},
      {1234, 56789, 1288490189, seconds(65), "Reading 1,234 folders, 56,789 files, 1.2 GB, 1:05"},
      {1000000, 25000000, int64_t{5} << 40, seconds(3600 + 2 * 60 + 3),
       "Reading 1,000,000 folders, 25,000,000 files, 5,120.0 GB, 1:02:03"},
      {3, 4, 1536 * 1024, seconds(59 * 60 + 59), "Reading 3 folders, 4 files, 1.5 MB, 59:59"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ProgressText(c.Folders, c.Files, c.Bytes, c.Elapsed),
              std::string(c.Text) + " - [Ctrl+C] to cancel");
  }
  RunSettings.ThousandSep = ".";
  EXPECT_EQ(ProgressText(1234, 5, 2048, seconds(1)),
            "Reading 1.234 folders, 5 files, 2 KB, 0:01 - [Ctrl+C] to cancel");
}

std::string Figures(seconds) {
  return "Reading 12 folders " + std::string(100, 'x');
}

std::string Short(seconds) {
  return "ok";
}

TEST_F(ProgressTest, LineIsCutToTheScreenErasedForMessagesAndAtTheEnd) {
  // The report goes to a file; the line is cut to the error terminal's own width.
  console.Terminal = false;
  console.ErrCols = 40;
  InitConsole();
  BeginProgress("   Reading", Figures);
  EXPECT_EQ(console.Err, "\r   Reading\r");
  console.Err.clear();
  for (int i = 0; i < 31; ++i) EXPECT_TRUE(TickProgress());
  EXPECT_EQ(console.Err, "") << "the clock is read only every 32nd call";
  EXPECT_TRUE(TickProgress());
  // Spinner, two blanks, the figures: 39 columns in all, so that the row never wraps.
  const std::string first = "|  " + Figures(seconds(0)).substr(0, 36);
  EXPECT_EQ(console.Err, "\r" + first + "\r");
  console.Err.clear();
  for (int i = 0; i < 32; ++i) TickProgress();
  EXPECT_EQ(console.Err, "") << "drawn again within a tenth of a second";

  ErrWriteMessage("Folder could not be read: /x/");
  EXPECT_EQ(console.Err, "\r" + std::string(39, ' ') + "\r" + "Folder could not be read: /x/" +
                             std::string(platform::LineEnd));
  console.Err.clear();
  EndProgress();
  EXPECT_EQ(console.Err, "") << "nothing stands on the row after the message";
  EXPECT_FALSE(TickProgress());
}

TEST_F(ProgressTest, ShorterLineBlanksTheRestAndEndErasesTheWholeLine) {
  BeginProgress("   Reading folder, press [Ctrl+C] to cancel", Short);
  for (int i = 0; i < 32; ++i) TickProgress();
  EXPECT_TRUE(console.Err.ends_with("\r|  ok" + std::string(43 - 5, ' ') + "\r")) << console.Err;
  console.Err.clear();
  EndProgress();
  EXPECT_EQ(console.Err, "\r" + std::string(5, ' ') + "\r");
}

// The width is measured at every drawing: after the window narrowed, the first text and the
// figures are cut to it, and the blanks over a longer line never reach past it.
TEST_F(ProgressTest, EveryDrawingFitsTheWidthOfTheMoment) {
  console.ErrCols = 20;
  BeginProgress("   Reading folder, press [Ctrl+C] to cancel", Figures);
  EXPECT_EQ(console.Err, "\r   Reading folder, \r");
  console.ErrCols = 60;
  for (int i = 0; i < 32; ++i) TickProgress();
  const std::string wide = "|  " + Figures(seconds(0)).substr(0, 56);
  EXPECT_TRUE(console.Err.ends_with("\r" + wide + "\r")) << console.Err;
  console.Err.clear();
  console.ErrCols = 10;
  ErrWriteMessage("m");
  EXPECT_EQ(console.Err, "\r" + std::string(9, ' ') + "\rm" + std::string(platform::LineEnd));
}

TEST_F(ProgressTest, NothingWhenTheErrorHandleIsNotATerminal) {
  console.ErrTerminal = false;
  BeginProgress("   Reading", Figures);
  for (int i = 0; i < 64; ++i) EXPECT_FALSE(TickProgress());
  ErrWriteMessage("m");
  EndProgress();
  EXPECT_EQ(console.Err, "m" + std::string(platform::LineEnd));
}

}  // namespace
}  // namespace volumar
