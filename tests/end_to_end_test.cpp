// SPDX-FileCopyrightText: 2026 the listings-rewrite developers
// SPDX-License-Identifier: MIT

// The built executable, run as a user runs it: in a fresh directory, with
// the output compared byte for byte.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/support.h"

namespace {

using testsupport::escaped;
using testsupport::readFile;
using testsupport::writeFile;

using testsupport::input;
using testsupport::output;

class EndToEnd : public ::testing::Test {
 protected:
  testsupport::TempDir dir;
};

TEST_F(EndToEnd, DropRule) {
  struct Case {
    const char* what;
    std::string in;
    std::string out;
  } cases[] = {
      {"empty input", "", "\r\n"},
      {"no line end", "a", "a\r\n"},
      {"empty last line", "a\n\n", "a\r\n\r\n"},
      {"LF line ends become CR LF", "a\nb\n", "a\r\nb\r\n"},
      {"channel, then its first display name dropped",
       "<channel id=\"a\">\r\n<display-name>A1</display-name>\r\n<display-name>A2</display-name>\r\n</channel>\r\n",
       "<channel id=\"a\">\r\n<display-name>A2</display-name>\r\n</channel>\r\n"},
      {"display name as the first line", "<display-name>x\n", "<display-name>x\r\n"},
      {"an empty line in between prevents the drop", "<channel id=\"a\">\n\n<display-name>x\n",
       "<channel id=\"a\">\r\n\r\n<display-name>x\r\n"},
      {"a line with both markers, judged by its own previous line",
       "x\n<channel id=\"a\"><display-name>A</display-name>\n<display-name>B\n",
       "x\r\n<channel id=\"a\"><display-name>A</display-name>\r\n"},
      {"both markers on a line after a channel line", "<channel id=\"a\">\n<channel id=\"b\"><display-name>\n",
       "<channel id=\"a\">\r\n"},
      {"the drop happens after a dropped line holding the channel marker too",
       "<channel id=1>\n<display-name><channel id=2>\n<display-name>x\n<display-name>y\n",
       "<channel id=1>\r\n<display-name>y\r\n"},
      {"markers anywhere on the line, longer tag names match",
       "  <tv><channel id=\"a\" lang=\"x\">\n\t<display-names lang=\"en\">A\n",
       "  <tv><channel id=\"a\" lang=\"x\">\r\n"},
      {"other spellings do not match",
       "<channel id=1>\n<DISPLAY-NAME>x\n<channel  id=2>\n<display-name>y\n<channel id =3>\n<display-name>z\n"
       "<Channel id=4>\n<display-name>w\n",
       "<channel id=1>\r\n<DISPLAY-NAME>x\r\n<channel  id=2>\r\n<display-name>y\r\n<channel id =3>\r\n"
       "<display-name>z\r\n<Channel id=4>\r\n<display-name>w\r\n"},
      {"CR inside a marker is removed before the test", "<chan\rnel id=1>\r\n<display\r-name>x\r\n",
       "<channel id=1>\r\n"},
      {"0x1A ends the input", "<channel id=1>\n\x1A<display-name>x\n", "<channel id=1>\r\n"},
      {"a channel line at the very end", "<channel id=1>", "<channel id=1>\r\n"},
  };
  for (const auto& c : cases) {
    testsupport::TempDir run;
    writeFile(run / input, c.in);
    auto result = testsupport::runTool(run.path());
    EXPECT_EQ(result.status, 0) << c.what << ": " << result.err;
    EXPECT_EQ(escaped(readFile(run / output)), escaped(c.out)) << c.what;
    EXPECT_EQ(result.out, "") << c.what;
    EXPECT_EQ(result.err, "") << c.what;
  }
}

TEST_F(EndToEnd, ExistingOutputIsReplacedAndArgumentsChangeNothing) {
  writeFile(dir / input, "<channel id=1>\n<display-name>x\n<display-name>y\n");
  writeFile(dir / output, std::string(1000, 'o'));
  testsupport::RunOptions options;
  options.arguments = {"--help", "-o", "other.xml", "xmltvListings.xml"};
  auto result = testsupport::runTool(dir.path(), options);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(readFile(dir / output), "<channel id=1>\r\n<display-name>y\r\n");
  EXPECT_FALSE(testsupport::exists(dir / "other.xml"));
  EXPECT_EQ(result.out + result.err, "");
}

TEST_F(EndToEnd, LongLinesAndManyBlocks) {
  std::string in, out;
  for (int i = 0; i < 2000; ++i) {
    std::string line(static_cast<std::size_t>(i * 37 % 300), static_cast<char>('a' + i % 26));
    in += line + (i % 3 == 0 ? "\r\n" : "\n");
    out += line + "\r\n";
  }
  std::string huge(1 << 20, 'h');  // a Line far longer than a read block
  in += huge;
  out += huge + "\r\n";
  writeFile(dir / input, in);
  auto result = testsupport::runTool(dir.path());
  EXPECT_EQ(result.status, 0);
  EXPECT_TRUE(readFile(dir / output) == out);
}

// Files that a program with 32-bit file offsets or times cannot even look at:
// an input past 4 GiB, and files dated after January 2038. The large input is
// sparse and ends at its 0x1A, so only its first bytes are read, and it takes
// no room on the disk.
TEST_F(EndToEnd, FilesBeyond32Bits) {
  // Built as the tool is: with 32-bit ones the sizes and dates below would wrap.
  static_assert(sizeof(off_t) == 8 && sizeof(time_t) == 8, "the tests need 64-bit file offsets and times");
  const std::string in = "<channel id=1>\n<display-name>x\n<display-name>y\n\x1A";
  const std::string out = "<channel id=1>\r\n<display-name>y\r\n";
  constexpr time_t in2040 = 2208988800;  // 2040-01-01 00:00:00 UTC
  struct Case {
    const char* what;
    off_t inputSize;
    const char* dated2040;  // the file dated 2040, or none
  } cases[] = {
      {"an input of 5 GiB", off_t{5} << 30, nullptr},
      {"an input dated 2040", 0, input},
      {"an old output dated 2040", 0, output},
  };
  for (const auto& c : cases) {
    testsupport::TempDir run;
    writeFile(run / input, in);
    if (c.inputSize != 0 && ::truncate((run / input).c_str(), c.inputSize) != 0) {
      GTEST_SKIP() << "the file system here holds no file of " << c.inputSize << " bytes";
    }
    if (c.inputSize != 0) {
      struct stat status;
      ASSERT_EQ(::stat((run / input).c_str(), &status), 0);
      ASSERT_EQ(status.st_size, c.inputSize);
    }
    if (c.dated2040 != nullptr) {
      std::string dated = run / c.dated2040;
      if (!testsupport::exists(dated)) writeFile(dated, "old output");
      const timespec times[2] = {{in2040, 0}, {in2040, 0}};
      struct stat status;
      if (::utimensat(AT_FDCWD, dated.c_str(), times, 0) != 0 || ::stat(dated.c_str(), &status) != 0 ||
          status.st_mtime != in2040) {
        GTEST_SKIP() << "the file system here holds no date past 2038";
      }
    }
    auto result = testsupport::runTool(run.path());
    EXPECT_EQ(result.status, 0) << c.what << ": " << escaped(result.err);
    EXPECT_EQ(result.out + result.err, "") << c.what;
    EXPECT_EQ(escaped(testsupport::exists(run / output) ? readFile(run / output) : "(no output)"), escaped(out))
        << c.what;
    // Dated now again, so that the language library of a 32-bit build, whose
    // file calls may take 32-bit times, can remove the directory.
    if (c.dated2040 != nullptr) ::utimensat(AT_FDCWD, (run / c.dated2040).c_str(), nullptr, 0);
  }
}

#if SIZE_MAX == UINT32_MAX
// A 32-bit process holds a Line of 1.1 GiB, but not the 2 GiB that doubling
// its room from 1 GiB would ask for: the Line is read whole. It is a
// display-name Line after a channel Line, so the output is small; the input
// is sparse, NUL bytes but for its ends.
TEST_F(EndToEnd, LineOfMoreThanAGibibyteInA32BitProcess) {
  const std::string head = "<channel id=1>\n<display-name>";
  const std::string tail = "\nend\n";
  const off_t size = (off_t{11} << 30) / 10;
  writeFile(dir / input, head);
  int fd = ::open((dir / input).c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  bool written = ::pwrite(fd, tail.data(), tail.size(), size - static_cast<off_t>(tail.size())) ==
                 static_cast<ssize_t>(tail.size());
  ::close(fd);
  if (!written) GTEST_SKIP() << "the file system here holds no sparse file of " << size << " bytes";
  auto result = testsupport::runTool(dir.path());
  EXPECT_EQ(result.status, 0) << escaped(result.err);
  EXPECT_EQ(readFile(dir / output), "<channel id=1>\r\nend\r\n");
}
#endif

}  // namespace
