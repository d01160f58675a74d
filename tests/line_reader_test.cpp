// SPDX-FileCopyrightText: 2026 the listings-rewrite developers
// SPDX-License-Identifier: MIT

// LineReader: which Lines a file's bytes give, whatever the read-block size,
// and what a failed read leaves.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "failure/failure.h"
#include "linefile/line_reader.h"
#include "tests/model.h"
#include "tests/support.h"
#include "tests/system_calls.h"

namespace {

using testsupport::escaped;
using Lines = std::vector<std::string>;

// The Lines as the entry point receives them: read, then ask atEnd.
Lines readLines(const std::string& path, std::size_t blockSize) {
  linefile::LineReader reader(path.c_str(), blockSize);
  reader.open();
  EXPECT_EQ(failure::pendingIOResult, 0);
  Lines lines;
  do {
    lines.emplace_back(reader.readLine());
  } while (!reader.atEnd());
  reader.close();
  return lines;
}

std::string describe(const Lines& lines) {
  std::string text;
  for (const auto& line : lines) text += "[" + escaped(line) + "]";
  return text;
}

class LineReaderTest : public ::testing::Test {
 protected:
  void SetUp() override { failure::pendingIOResult = 0; }
  void TearDown() override { failure::pendingIOResult = 0; }
  testsupport::TempDir dir;
  std::string path = dir / "input";
};

const std::size_t blockSizes[] = {1, 2, 3, 7, 16, 64, linefile::LineReader::defaultBlockSize};

TEST_F(LineReaderTest, LineRulesAtEveryBlockSize) {
  const std::string x1000(1000, 'x');
  struct Case {
    std::string bytes;
    Lines lines;
  } cases[] = {
      {"", {""}},
      {"ab", {"ab"}},
      {"ab\n", {"ab"}},
      {"ab\r\ncd\r\n", {"ab", "cd"}},
      {"ab\rcd\n", {"abcd"}},
      {"ab\r\r\ncd", {"ab", "cd"}},
      {"ab\r", {"ab"}},
      {"\r", {""}},
      {"\n", {""}},
      {"\n\n", {"", ""}},
      {"ab\r\n\r", {"ab", ""}},
      {"ab\n\rcd\n", {"ab", "cd"}},
      {std::string("a\0b\n\0\n", 6), {std::string("a\0b", 3), std::string("\0", 1)}},
      {"\x1A" "ab\n", {""}},
      {"ab\x1A" "cd\nef\n", {"ab"}},
      {"ab\n\x1A" "cd\n", {"ab"}},
      {"ab\r\x1A" "cd\n", {"ab"}},
      {x1000 + "\ny", {x1000, "y"}},
      {"\xFF\xFE<\x80\n", {"\xFF\xFE<\x80"}},
      {"a\r\rb\r\n\r\nc", {"ab", "", "c"}},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(model::lines(c.bytes), c.lines) << "the rule itself, for " << escaped(c.bytes);
    testsupport::writeFile(path, c.bytes);
    testsupport::withEachScanSet([&] {
      for (std::size_t blockSize : blockSizes) {
        EXPECT_EQ(describe(readLines(path, blockSize)), describe(c.lines))
            << "file " << escaped(c.bytes) << ", block size " << blockSize << ", scan " << testsupport::scanInUse();
      }
    });
  }
}

// A CR LF pair, a lone CR, an LF and a 0x1A at every offset around the block
// boundaries of a file several blocks long.
TEST_F(LineReaderTest, NothingDependsOnWhereBlocksAreCut) {
  const std::size_t blockSize = 16;
  std::string base;
  for (int i = 0; base.size() < 4 * blockSize; ++i) base += "line" + std::to_string(i) + "\r\n";
  const std::string inserts[] = {"\r\n", "\r", "\n", "\x1A", "\r\x1A", "\n\x1A", "\r\r\n\n"};
  for (const auto& insert : inserts) {
    for (std::size_t offset = 0; offset <= base.size(); ++offset) {
      std::string bytes = base.substr(0, offset) + insert + base.substr(offset);
      testsupport::writeFile(path, bytes);
      testsupport::withEachScanSet([&] {
        for (std::size_t size : {blockSize - 1, blockSize, blockSize + 1}) {
          ASSERT_EQ(describe(readLines(path, size)), describe(model::lines(bytes)))
              << "file " << escaped(bytes) << ", block size " << size << ", scan " << testsupport::scanInUse();
        }
      });
    }
  }
}

TEST_F(LineReaderTest, MissingFileLeavesCode2AndStaysClosed) {
  linefile::LineReader reader(path.c_str());
  reader.open();
  EXPECT_EQ(failure::pendingIOResult, 2);
}

// Lets the first `goodReads` reads through, then fails each with the next of
// `readErrors` (the last one repeats).
int goodReads;
std::vector<int> readErrors;
std::size_t failedReads;
int failingRead() {
  if (goodReads-- > 0) return 0;
  return readErrors[std::min(failedReads++, readErrors.size() - 1)];
}

namespace systemerror = testsupport::systemerror;

TEST_F(LineReaderTest, AtEndWhoseReadFailsAnswersTrueAndLeavesTheCode) {
  testsupport::writeFile(path, "ab\n");
  linefile::LineReader reader(path.c_str());
  reader.open();
  goodReads = 0;
  failedReads = 0;
  readErrors = {systemerror::dataError};
  testsupport::ScopedReads read(failingRead);
  EXPECT_TRUE(reader.atEnd());
  EXPECT_EQ(failure::pendingIOResult, 23);
  reader.close();
}

// Blocks of 2 bytes: "ab", then the read in the Line fails; the reader then
// reads on to the Line's end, and the code of the last failed read stands.
TEST_F(LineReaderTest, FailedReadEndsTheLineAndTheLaterFailureStands) {
  const struct {
    const char* input;
    std::vector<int> readErrors;  // after "ab"; 0 lets a read through
    std::size_t reads;            // the reads the Line asks after "ab"
    int code;
    const char* nextLine;  // what follows, or null for the end of the input
  } cases[] = {
      {"abc", {systemerror::dataError, systemerror::diskFull}, 2, 112, nullptr},
      // The later reads succeed: "cd", with no line end, and "\ne" are
      // skipped up to the LF, and the failure stays.
      {"abcd\nef", {systemerror::dataError, 0}, 3, 23, "ef"},
  };
  for (const auto& c : cases) {
    failure::pendingIOResult = 0;
    testsupport::writeFile(path, c.input);
    linefile::LineReader reader(path.c_str(), 2);
    reader.open();
    goodReads = 1;
    failedReads = 0;
    readErrors = c.readErrors;
    testsupport::ScopedReads read(failingRead);
    EXPECT_EQ(reader.readLine(), "ab") << escaped(c.input);
    EXPECT_EQ(failedReads, c.reads) << escaped(c.input);
    EXPECT_EQ(failure::pendingIOResult, c.code) << escaped(c.input);
    if (c.nextLine == nullptr) {
      EXPECT_TRUE(reader.atEnd()) << escaped(c.input);
    } else {
      EXPECT_EQ(reader.readLine(), c.nextLine) << escaped(c.input);
    }
    reader.close();
  }
}

TEST_F(LineReaderTest, BrokenPipeIsTheEndOfTheInput) {
  testsupport::writeFile(path, "ab\r\ncd");
  linefile::LineReader reader(path.c_str());
  reader.open();
  goodReads = 1;
  failedReads = 0;
  readErrors = {systemerror::brokenPipe};
  testsupport::ScopedReads read(failingRead);
  Lines lines;
  do {
    lines.emplace_back(reader.readLine());
  } while (!reader.atEnd());
  EXPECT_EQ(lines, (Lines{"ab", "cd"}));
  EXPECT_EQ(failure::pendingIOResult, 0);
  reader.close();
}

// Memory that holds a Line but not twice the room it has grown to, as a
// 32-bit process's address space holds a Line of 1.1 GiB but not the 2 GiB
// that doubling its room would ask for: the Line is read whole, in room of an
// eighth more than it needs where that can be had, else of just what it needs.
std::size_t heapLimit;
std::vector<std::size_t> heapAsked;
void* limitedHeap(void* block, std::size_t size) {
  heapAsked.push_back(size);
  return size > heapLimit ? nullptr : std::realloc(block, size);
}

TEST_F(LineReaderTest, LineThatMemoryHoldsButNotTwiceItsRoomIsReadWhole) {
  struct Case {
    std::size_t length;
    std::size_t blockSize;
    std::size_t firstRefused;          // where the requests below start
    std::vector<std::size_t> requests;
  } cases[] = {
      // The room doubles to 32768. With 36864 bytes of the Line read, twice
      // the room (65536) and an eighth more than needed (41472) are refused,
      // and 36864 is had; with all 40000, 73728 and 45000 are refused, 40000
      // is had.
      {40000, 4096, 65536, {65536, 41472, 36864, 73728, 45000, 40000}},
      // 16384 bytes are read first; with all 30000, twice the room (32768) is
      // refused, and an eighth more (33750) is not even asked, as it is more
      // than what was just refused: 30000 is had.
      {30000, 16384, 32768, {32768, 30000}},
  };
  for (const auto& c : cases) {
    const std::string line(c.length, 'x');
    testsupport::writeFile(path, line + "\nnext\n");
    heapLimit = c.length;
    heapAsked.clear();
    auto* heap = failure::heapResize;
    failure::heapResize = limitedHeap;
    {
      linefile::LineReader reader(path.c_str(), c.blockSize);
      reader.open();
      EXPECT_EQ(reader.readLine(), line) << c.length;
      EXPECT_EQ(reader.readLine(), "next") << c.length;
      EXPECT_TRUE(reader.atEnd()) << c.length;
      reader.close();
    }
    failure::heapResize = heap;
    EXPECT_EQ(failure::pendingIOResult, 0) << c.length;
    auto from = std::find(heapAsked.begin(), heapAsked.end(), c.firstRefused);
    EXPECT_EQ(std::vector<std::size_t>(from, heapAsked.end()), c.requests) << c.length;
  }
}

}  // namespace
