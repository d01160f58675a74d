// SPDX-FileCopyrightText: 2026 the listings-rewrite developers
// SPDX-License-Identifier: MIT

// LineWriter: the bytes a file receives, and the writes that carry them.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "failure/failure.h"
#include "linefile/line_writer.h"
#include "tests/support.h"
#include "tests/system_calls.h"

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#if defined(LISTINGS_REWRITE_SANITIZED) && defined(_FORTIFY_SOURCE)
#error "AddressSanitizer sees inside the library's copies only without _FORTIFY_SOURCE"
#endif

namespace {

using testsupport::escaped;

// Every write that reaches the system, by size; the n-th (from 1) fails for
// a full disk when `failingWrite` is n.
std::vector<std::size_t> writes;
std::size_t failingWrite = 0;
int recordingWrite(std::size_t size) {
  writes.push_back(size);
  return writes.size() == failingWrite ? testsupport::systemerror::diskFull : 0;
}

// A character device that takes every byte.
#if defined(_WIN32)
constexpr const char* characterDevice = "NUL";
#else
constexpr const char* characterDevice = "/dev/null";
#endif

class LineWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    failure::pendingIOResult = 0;
    writes.clear();
    failingWrite = 0;
  }
  void TearDown() override { failure::pendingIOResult = 0; }
  testsupport::TempDir dir;
  std::string path = dir / "Listings.xml";
  testsupport::ScopedWrites write{recordingWrite};
};

using Sizes = std::vector<std::size_t>;

// A disk file and a pipe are written in whole blocks, the rest at close; a
// character device also at each line end.
TEST_F(LineWriterTest, WritePatternOfEachKindOfOutput) {
  struct Case {
    std::vector<std::string> lines;
    Sizes blockWrites;      // to a disk file or a pipe: all of them, the one at close last
    Sizes characterWrites;  // to the character device
  } cases[] = {
      {{}, {}, {}},
      {{""}, {2}, {2}},
      {{"ab"}, {4}, {4}},
      {{std::string("a\0b", 3)}, {5}, {5}},
      {{std::string(126, 'a')}, {128}, {128}},
      {{std::string(127, 'a')}, {128, 1}, {128, 1}},
      {{std::string(1000, 'a')}, {128, 128, 128, 128, 128, 128, 128, 106}, {128, 128, 128, 128, 128, 128, 128, 106}},
      {{"ab", "cd"}, {8}, {4, 4}},
      {{std::string(300, 'a')}, {128, 128, 46}, {128, 128, 46}},
      {{std::string(100, 'a'), std::string(100, 'b')}, {128, 76}, {102, 102}},
  };
  struct Target {
    const char* kind;
    std::string name;
  };
  std::vector<Target> targets = {{"disk file", path}, {"character device", characterDevice}};
#if !defined(_WIN32)
  // A FIFO, held open here for reading, so that the writer's open does not
  // wait and what it writes stays in the pipe until read below.
  targets.push_back({"pipe", dir / "pipe"});
  ASSERT_EQ(::mkfifo(targets.back().name.c_str(), 0600), 0);
  int pipe = ::open(targets.back().name.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(pipe, 0);
#endif
  for (const auto& c : cases) {
    std::string stream;
    for (const auto& line : c.lines) stream += line + "\r\n";
    for (const auto& target : targets) {
      const std::string kind = target.kind;
      writes.clear();
      linefile::LineWriter writer(target.name.c_str());
      writer.create();
      for (const auto& line : c.lines) writer.writeLine(line);
      writer.close();
      EXPECT_EQ(failure::pendingIOResult, 0);
      EXPECT_EQ(writes, kind == "character device" ? c.characterWrites : c.blockWrites)
          << kind << ", stream " << escaped(stream);
      if (kind == "disk file") {
        EXPECT_EQ(escaped(testsupport::readFile(path)), escaped(stream));
      }
#if !defined(_WIN32)
      if (kind == "pipe") {
        std::string received;
        char buffer[4096];
        for (ssize_t got; (got = ::read(pipe, buffer, sizeof buffer)) > 0;) {
          received.append(buffer, static_cast<std::size_t>(got));
        }
        EXPECT_EQ(escaped(received), escaped(stream)) << kind;
      }
#endif
    }
  }
#if !defined(_WIN32)
  ::close(pipe);
#endif
}

// Lines of every length up to past the writer's buffer, each byte telling its
// place, one after the other: the file holds each Line's bytes in order.
TEST_F(LineWriterTest, EveryLineLengthKeepsItsBytesInOrder) {
  std::string stream;
  linefile::LineWriter writer(path.c_str());
  writer.create();
  for (std::size_t length : {0, 1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 32, 33, 63, 64, 65, 95, 96, 97, 127, 128, 129,
                             200, 1000, 4000, 4093, 4094, 4095, 5000}) {
    for (std::size_t shift = 0; shift < 3; ++shift) {
      std::string line;
      for (std::size_t i = 0; i < length; ++i) line += static_cast<char>('!' + (i * 7 + length + shift) % 90);
      writer.writeLine(line);
      stream += line + "\r\n";
    }
  }
  writer.close();
  EXPECT_EQ(failure::pendingIOResult, 0);
  EXPECT_TRUE(testsupport::readFile(path) == stream);
}

TEST_F(LineWriterTest, CreateTruncatesAnExistingFile) {
  testsupport::writeFile(path, std::string(5000, 'z'));
  linefile::LineWriter writer(path.c_str());
  writer.create();
  EXPECT_EQ(failure::pendingIOResult, 0);
  EXPECT_EQ(testsupport::readFile(path), "");
}

TEST_F(LineWriterTest, WithoutCloseOnlyWholeBlocksReachTheFile) {
  linefile::LineWriter writer(path.c_str());
  writer.create();
  for (int i = 0; i < 3; ++i) writer.writeLine(std::string(98, 'a' + i));  // 300 bytes of stream
  EXPECT_EQ(testsupport::readFile(path).size(), 256u);
}

// The first block's write fails. When the block held only the Line's bytes,
// the rest of them is not taken but the CR LF is: a disk file gets it at
// close, a character device at the line end. When the block held the Line's
// CR, what is left of the line end is lost with it.
TEST_F(LineWriterTest, FailedBlockIsLostAndTheRestOfThatPhaseIsNotTaken) {
  struct Case {
    std::size_t length;
    bool lineEndFollows;
  } cases[] = {
      {126, false},  // the block held the CR LF
      {127, false},  // the block ended with the CR; the LF is not taken
      {128, true},   // the block ended with the Line's last byte
      {129, true},
      {300, true},
      {4000, true},  // longer than the Lines copied whole: taken a block at a time
  };
  for (const auto& c : cases) {
    for (const char* target : {path.c_str(), characterDevice}) {
      bool disk = target == path.c_str();
      std::string what = std::to_string(c.length) + " bytes, " + (disk ? "disk file" : "character device");
      failure::pendingIOResult = 0;
      writes.clear();
      failingWrite = 1;
      linefile::LineWriter writer(target);
      writer.create();
      writer.writeLine(std::string(c.length, 'a'));
      EXPECT_EQ(failure::pendingIOResult, 112) << what;
      failure::pendingIOResult = 0;
      if (disk) {
        EXPECT_EQ(testsupport::readFile(path), "") << what;
        writer.close();
        EXPECT_EQ(escaped(testsupport::readFile(path)), c.lineEndFollows ? "\\r\\n" : "") << what;
      }
      EXPECT_EQ(writes, c.lineEndFollows ? Sizes({128, 2}) : Sizes({128})) << what;
    }
  }
}

TEST_F(LineWriterTest, FailedWriteOutAtCloseLeavesTheWriterOpen) {
  linefile::LineWriter writer(path.c_str());
  writer.create();
  writer.writeLine("ab");
  failingWrite = 1;
  writer.close();
  EXPECT_EQ(failure::pendingIOResult, 112);
  failure::pendingIOResult = 0;
  writer.writeLine("cd");  // still open: the next close writes again
  writer.close();
  EXPECT_EQ(failure::pendingIOResult, 0);
  EXPECT_EQ(testsupport::readFile(path), "cd\r\n");
}

TEST_F(LineWriterTest, CreateFailuresLeaveTheirCodes) {
  struct Case {
    std::string name;
    int code;
  } cases[] = {
      {dir / "missing/Listings.xml", 3},
      {dir.path(), 5},  // a directory
      {dir / "file/Listings.xml", 3},
  };
  testsupport::writeFile(dir / "file", "");
  for (const auto& c : cases) {
    failure::pendingIOResult = 0;
    linefile::LineWriter writer(c.name.c_str());
    writer.create();
    EXPECT_EQ(failure::pendingIOResult, c.code) << c.name;
  }
}

}  // namespace
