#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/files.h"
#include "support/runtime.h"
#include "tests/testkit/test_machine.h"

namespace support {
namespace {

using machine::Call;

class TextFileTest : public ::testing::Test {
 protected:
  TextFileTest() {
    UseMachine(&m_.dos());
    StartRuntime();
    BindFile(f_, "C:\\T.TXT");
  }

  std::string Disk() { return m_.ReadFile('C', "T.TXT"); }

  // Every line of the file, read to its end.
  std::vector<std::string> ReadAll(std::string_view content) {
    m_.WriteFile('C', "T.TXT", content);
    OpenTextForReading(f_);
    std::vector<std::string> lines;
    while (!TextFileEnd(f_) && lines.size() < 100) lines.push_back(ReadTextLine(f_).str());
    CloseTextFile(f_);
    EXPECT_EQ(PendingIoError(), 0);
    return lines;
  }

  testkit::TestMachine m_;
  TextFile f_;
};

TEST_F(TextFileTest, OutputIsWrittenInBuffersOf128AndOnClose) {
  CreateTextFile(f_);
  ASSERT_EQ(PendingIoError(), 0);
  WriteText(f_, std::string(127, 'a'));
  EXPECT_EQ(Disk(), "");
  WriteTextLine(f_, "b");  // fills the buffer with the b
  EXPECT_EQ(Disk(), std::string(127, 'a') + "b");
  CloseTextFile(f_);
  EXPECT_EQ(PendingIoError(), 0);
  EXPECT_EQ(Disk(), std::string(127, 'a') + "b\r\n");
  EXPECT_EQ(f_.mode, FileMode::kClosed);
}

TEST_F(TextFileTest, LinesEndAtCrLfCrOrLfAndTheDataAtCtrlZ) {
  struct Case {
    std::string content;
    std::vector<std::string> lines;
  };
  const std::vector<Case> cases = {
      {"", {}},
      {"one\r\ntwo\r\n", {"one", "two"}},
      {"one\r\ntwo", {"one", "two"}},
      {"a\nb\rc\r\r\nd", {"a", "b", "c", "", "d"}},
      {"\r\n\r\n", {"", ""}},
      {"a\r\nb\x1A" "c\r\nd\r\n", {"a", "b"}},
      {"\x1A" "after", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    EXPECT_EQ(ReadAll(c.content), c.lines);
  }
}

TEST_F(TextFileTest, LongLinesAndLinesAcrossTheBufferEdge) {
  std::string x300(300, 'x');
  std::vector<std::string> lines = ReadAll(x300 + "\r\nnext\r\n");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], std::string(255, 'x'));
  EXPECT_EQ(lines[1], "next");

  // The CR is the last byte of the first buffer, its LF the first of the next.
  std::string first(127, 'y');
  EXPECT_EQ(ReadAll(first + "\r\nz"), (std::vector<std::string>{first, "z"}));
}

TEST_F(TextFileTest, AppendCutsAtTheFirstCtrlZOfTheLast128Bytes) {
  struct Case {
    std::string content;
    std::string after;
  };
  std::string head(200, 'h');
  const std::vector<Case> cases = {
      {"", "+\r\n"},
      {"log\r\n", "log\r\n+\r\n"},
      {"log\r\n\x1A", "log\r\n+\r\n"},
      {"ab\x1A" "cd\x1A", "ab+\r\n"},
      // A Ctrl-Z before the last 128 bytes stays; the first one within them cuts.
      {"\x1A" + head + "\x1A" + std::string(100, 't') + "\x1A",
       "\x1A" + head + "+\r\n"},
      {"\x1A" + head, "\x1A" + head + "+\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content.size());
    m_.WriteFile('C', "T.TXT", c.content);
    OpenTextForAppend(f_);
    WriteTextLine(f_, "+");
    CloseTextFile(f_);
    EXPECT_EQ(PendingIoError(), 0);
    EXPECT_EQ(Disk(), c.after);
  }
}

TEST_F(TextFileTest, APendingErrorStopsReadsWritesAndEndTests) {
  m_.WriteFile('C', "T.TXT", "first\r\nsecond\r\n");
  OpenTextForReading(f_);
  SetIoError(5);
  EXPECT_FALSE(TextFileEnd(f_));
  EXPECT_EQ(ReadTextLine(f_), "");
  EXPECT_EQ(PendingIoError(), 5);
  EXPECT_EQ(ReadTextLine(f_), "first");  // the read did not move on
  CloseTextFile(f_);

  TextFile out;
  BindFile(out, "C:\\OUT.TXT");
  CreateTextFile(out);
  WriteTextLine(out, "kept");
  SetIoError(2);
  WriteTextLine(out, "lost");
  WriteText(out, "lost");
  EXPECT_EQ(PendingIoError(), 2);
  CloseTextFile(out);
  EXPECT_EQ(m_.ReadFile('C', "OUT.TXT"), "kept\r\n");
}

TEST_F(TextFileTest, WrongModesGiveTheirCodes) {
  EXPECT_EQ((ReadTextLine(f_), PendingIoError()), 103);
  EXPECT_EQ((WriteText(f_, "x"), PendingIoError()), 103);
  EXPECT_EQ((CloseTextFile(f_), PendingIoError()), 103);
  EXPECT_TRUE(TextFileEnd(f_));  // a closed file ends reading loops
  EXPECT_EQ(PendingIoError(), 103);

  CreateTextFile(f_);
  EXPECT_EQ((ReadTextLine(f_), PendingIoError()), 104);
  EXPECT_TRUE(TextFileEnd(f_));
  EXPECT_EQ(PendingIoError(), 104);
  CloseTextFile(f_);

  OpenTextForReading(f_);
  EXPECT_EQ((WriteTextLine(f_, "x"), PendingIoError()), 105);
  CloseTextFile(f_);
  EXPECT_EQ(PendingIoError(), 0);
}

TEST_F(TextFileTest, OpenFailuresLeaveTheDosCode) {
  BindFile(f_, "C:\\NONE.TXT");
  OpenTextForReading(f_);
  EXPECT_EQ(PendingIoError(), machine::kFileNotFound);
  EXPECT_EQ(f_.mode, FileMode::kClosed);
  OpenTextForAppend(f_);
  EXPECT_EQ(PendingIoError(), machine::kFileNotFound);
  BindFile(f_, "C:\\NODIR\\X.TXT");
  CreateTextFile(f_);
  EXPECT_EQ(PendingIoError(), machine::kPathNotFound);
  EXPECT_EQ(f_.mode, FileMode::kClosed);
}

TEST_F(TextFileTest, AFullDiskGives101) {
  CreateTextFile(f_);
  m_.dos().SetDiskRoom(100);
  WriteText(f_, std::string(200, 'd'));
  EXPECT_EQ(PendingIoError(), 101);
  CloseTextFile(f_);
  EXPECT_EQ(Disk(), std::string(100, 'd'));

  // A create that finds no inode free is the same full disk.
  m_.dos().Fail(Call::kCreate, machine::kDiskFull);
  CreateTextFile(f_);
  EXPECT_EQ(PendingIoError(), 101);
}

TEST_F(TextFileTest, ACriticalErrorGives150PlusItsCode) {
  m_.dos().FailCritical(Call::kCreate, machine::kWriteProtect);
  CreateTextFile(f_);
  EXPECT_EQ(PendingIoError(), 150);

  CreateTextFile(f_);
  WriteTextLine(f_, "x");
  m_.dos().FailCritical(Call::kWrite, machine::kGeneralFailure);
  CloseTextFile(f_);
  EXPECT_EQ(PendingIoError(), 162);
  EXPECT_EQ(f_.mode, FileMode::kClosed);
}

TEST_F(TextFileTest, BindFileCutsNamesTo79) {
  BindFile(f_, std::string(100, 'n'));
  EXPECT_EQ(f_.name, std::string(79, 'n'));
}

// A device that records each write call and serves its input in pieces.
struct DeviceLog {
  std::vector<std::string> writes;
  std::vector<std::string> input;
};
DeviceLog g_device;

void DeviceWrite(TextFile&, const char* chars, std::size_t count) {
  g_device.writes.emplace_back(chars, count);
}
std::size_t DeviceRead(TextFile&, char* buf, std::size_t capacity) {
  if (g_device.input.empty()) return 0;
  std::string piece = g_device.input.front();
  g_device.input.erase(g_device.input.begin());
  std::size_t n = std::min(capacity, piece.size());
  piece.copy(buf, n);
  return n;
}
const TextDevice kDevice{&DeviceWrite, &DeviceRead};

TEST_F(TextFileTest, ADeviceGetsItsCharactersAtTheEndOfEveryCallAndWhenTheBufferFills) {
  g_device = {};
  TextFile dev;
  dev.device = &kDevice;
  CreateTextFile(dev);
  WriteText(dev, "ab");
  WriteTextLine(dev, std::string(200, 'c'));
  EXPECT_EQ(g_device.writes,
            (std::vector<std::string>{"ab", std::string(128, 'c'), std::string(72, 'c') + "\r\n"}));
  SetIoError(5);
  WriteTextLine(dev, "suppressed");
  EXPECT_EQ(g_device.writes.size(), 3u);
  EXPECT_EQ(PendingIoError(), 5);
  CloseTextFile(dev);
  EXPECT_EQ(PendingIoError(), 0);
  EXPECT_EQ(m_.dos().Count(Call::kCreate), 0);

  g_device.input = {"li", "ne\r\nrest"};
  OpenTextForReading(dev);
  EXPECT_EQ(ReadTextLine(dev), "line");
  EXPECT_EQ(ReadTextLine(dev), "rest");
  EXPECT_TRUE(TextFileEnd(dev));
}

}  // namespace
}  // namespace support
