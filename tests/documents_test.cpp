// SPDX-FileCopyrightText: 2026 the listings-rewrite developers
// SPDX-License-Identifier: MIT

// The documents held to the code: the manual page's table of error numbers,
// its messages with their numbers and its exit statuses, the README's
// messages and their meanings, the version the README and the user's guide
// name, and the example files that the guide shows whole.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "failure/failure.h"
#include "failure/report.h"
#include "platform/platform.h"
#include "tests/support.h"

namespace {

const std::string source = LISTINGS_REWRITE_SOURCE_DIR;

std::vector<std::string> linesOf(const std::string& path) {
  std::istringstream text(testsupport::readFile(path));
  std::vector<std::string> lines;
  for (std::string line; std::getline(text, line);) lines.push_back(line);
  return lines;
}

// The lines of the manual page's section `name` (after ".SH name", up to the
// next .SH).
std::vector<std::string> manualSection(const std::string& name) {
  std::vector<std::string> section;
  bool inside = false;
  for (const auto& line : linesOf(source + "/doc/listings-rewrite.1")) {
    if (line.rfind(".SH ", 0) == 0) {
      inside = line == ".SH " + name;
      continue;
    }
    if (inside) section.push_back(line);
  }
  return section;
}

// Every error number of this system by its name (ENOENT and the others), as
// the C library names them.
std::map<std::string, int> errorsByName() {
  std::map<std::string, int> errors;
  for (int error = 1; error < 4096; ++error) {
    if (const char* name = ::strerrorname_np(error)) errors.emplace(name, error);
  }
  return errors;
}

// The codes of the tool's message table that a file operation can leave:
// those the platform layer turns some error number into.
std::set<int> codesMet() {
  std::set<int> codes;
  for (const auto& [name, error] : errorsByName()) {
    platform::ErrorCode code = platform::errorCodeOf(error);
    if (!failure::ioMessage(code).empty()) codes.insert(code);
  }
  return codes;
}

// The messages a report can end with, period included, but "I/O error N.":
// the table's for the codes met, and the one of exhausted memory.
std::set<std::string> messagesMet() {
  std::set<std::string> messages = {"Out of memory."};
  for (int code : codesMet()) messages.insert(std::string(failure::ioMessage(code)) + ".");
  return messages;
}

// ERROR NUMBERS: each ".TP", ".B N" and the error names on the line after
// it. Every error number of the system is turned into the number under which
// the page names it, and one it does not name into 31 ("any other").
TEST(Documents, ManualPageErrorNumbersAreTheCodes) {
  std::vector<std::string> section = manualSection("ERROR NUMBERS");
  std::map<std::string, int> listed;  // error name -> the number the page gives it
  std::set<int> numbers;
  const std::regex number(R"(\.B ([0-9]+))"), name(R"(\bE[A-Z0-9]+\b)");
  for (std::size_t i = 0; i + 1 < section.size(); ++i) {
    std::smatch found;
    if (section[i] != ".TP" || !std::regex_match(section[i + 1], found, number)) continue;
    int code = std::stoi(found[1]);
    numbers.insert(code);
    const std::string& text = i + 2 < section.size() ? section[i + 2] : "";
    for (std::sregex_iterator it(text.begin(), text.end(), name), end; it != end; ++it) {
      EXPECT_TRUE(listed.emplace(it->str(), code).second) << it->str() << " is listed twice";
    }
  }
  ASSERT_GT(listed.size(), 20u) << "no table of error numbers found in the manual page";
  EXPECT_EQ(numbers.count(31), 1u) << "no row for any other error code";
  // The rows are the numbers a run can end with: those the system's errors
  // are turned into, and the tool's own for an output of unknown type.
  std::set<int> given = {failure::unknownFileType};
  for (const auto& [error, value] : errorsByName()) given.insert(platform::errorCodeOf(value));
  EXPECT_EQ(numbers, given);
  const std::map<std::string, int> errors = errorsByName();
  for (const auto& [error, code] : listed) {
    EXPECT_EQ(errors.count(error), 1u) << error << " names no error number of this system";
  }
  for (const auto& [error, value] : errors) {
    auto row = listed.find(error);
    int wanted = row != listed.end() ? row->second : 31;
    // EWOULDBLOCK and EAGAIN, ENOTSUP and EOPNOTSUPP are one number here,
    // which the C library names by the second.
    EXPECT_EQ(platform::errorCodeOf(value), wanted) << error << " (" << value << ")";
  }
}

// DIAGNOSTICS: the messages listed, each as ".TP" and ".B message.", are
// those a report can end with, and "I/O error N." stands for the others.
TEST(Documents, ManualPageMessagesAreTheTools) {
  std::vector<std::string> section = manualSection("DIAGNOSTICS");
  std::set<std::string> listed;
  bool otherNumbers = false;
  for (std::size_t i = 0; i + 1 < section.size(); ++i) {
    if (section[i] != ".TP") continue;
    const std::string& item = section[i + 1];
    if (item.rfind(".B ", 0) == 0 && item.back() == '.') listed.insert(item.substr(3));
    if (item == R"(.BI "I/O error " N .)") otherNumbers = true;
  }
  EXPECT_EQ(listed, messagesMet());
  EXPECT_TRUE(otherNumbers) << "no item for I/O error N.";
}

// DIAGNOSTICS: each message names, as "(error number N)", just the codes
// that give it; "Out of memory." comes from no code.
TEST(Documents, ManualPageMessagesNameTheirCodes) {
  std::vector<std::string> section = manualSection("DIAGNOSTICS");
  std::map<std::string, std::set<int>> named;  // message -> the numbers its item names
  const std::regex number(R"(\(error number ([0-9]+)\))");
  for (std::size_t i = 0; i + 1 < section.size(); ++i) {
    const std::string& item = section[i + 1];
    if (section[i] != ".TP" || item.rfind(".B ", 0) != 0 || item.back() != '.') continue;
    std::set<int>& numbers = named[item.substr(3)];
    for (std::size_t j = i + 2; j < section.size() && section[j] != ".TP" && section[j] != ".PP"; ++j) {
      for (std::sregex_iterator it(section[j].begin(), section[j].end(), number), end; it != end; ++it) {
        numbers.insert(std::stoi((*it)[1]));
      }
    }
  }
  std::map<std::string, std::set<int>> wanted = {{"Out of memory.", {}}};
  for (int code : codesMet()) wanted[std::string(failure::ioMessage(code)) + "."].insert(code);
  EXPECT_EQ(named, wanted);
}

// EXIT STATUS: the statuses listed, each as ".TP" and ".B N", are the
// process's own.
TEST(Documents, ManualPageExitStatusesAreTheTools) {
  std::vector<std::string> section = manualSection("EXIT STATUS");
  std::set<int> listed;
  const std::regex status(R"(\.B ([0-9]+))");
  for (std::size_t i = 0; i + 1 < section.size(); ++i) {
    std::smatch found;
    if (section[i] == ".TP" && std::regex_match(section[i + 1], found, status)) listed.insert(std::stoi(found[1]));
  }
  EXPECT_EQ(listed, (std::set<int>{failure::exitSuccess, failure::exitFailure, failure::exitStartupFailure}));
}

// The README's table of messages: each message in backquotes, and its
// meaning. Each meaning is its message's cell below, word for word, and the
// table has no other message. "I/O error K." rows name numbers the platform
// gives.
TEST(Documents, ReadmeMessagesAreTheTools) {
  const std::map<std::string, std::string> meanings = {
      {"File not found.", "there is no `xmltvListings.xml` in the folder the tool runs in"},
      {"Invalid filename.",
       "`Listings.xml` is a link into a missing folder, such as an unmounted share, or a name is too long"},
      {"Too many open files.", "the process or the system can open no more files"},
      {"File access denied.",
       "permission is denied for the folder, the old `Listings.xml` or the input, or the disk is read-only"},
      {"Out of memory.", "a line is longer than the memory at hand"},
      {"I/O error 32.", "the file is in use by another run or another program"},
      {"I/O error 112.", "the disk is full"},
      {"I/O error N.", "any other failure, by its error number N"},
  };
  std::set<std::string> listed;
  std::map<std::string, std::string> meant;
  bool otherNumbers = false;
  const std::regex row(R"(^\| `([^`]+)` \| ([^|]*) \|.*\|$)"), numbered(R"(I/O error ([0-9]+)\.)");
  std::set<int> given;
  for (const auto& [name, error] : errorsByName()) given.insert(platform::errorCodeOf(error));
  for (const auto& line : linesOf(source + "/README.md")) {
    std::smatch found, number;
    if (!std::regex_match(line, found, row)) continue;
    const std::string message = found[1];
    meant[message] = found[2];
    if (message == "I/O error N.") {
      otherNumbers = true;
    } else if (std::regex_match(message, number, numbered)) {
      EXPECT_EQ(given.count(std::stoi(number[1])), 1u) << message << ": no error number gives it";
    } else {
      listed.insert(message);
    }
  }
  EXPECT_EQ(listed, messagesMet());
  EXPECT_TRUE(otherNumbers) << "no row for I/O error N.";
  for (const auto& [message, meaning] : meanings) {
    const auto row = meant.find(message);
    if (row == meant.end()) {
      ADD_FAILURE() << "no row for " << message;
      continue;
    }
    EXPECT_EQ(row->second, meaning) << "the meaning of " << message;
  }
  EXPECT_EQ(meant.size(), meanings.size()) << "a row for a message that the table does not know";
}

// Every version the README and the user's guide name in an artifact's name
// is the project's.
TEST(Documents, ReadmeNamesTheProjectVersion) {
  for (const char* document : {"/README.md", "/doc/guide.md"}) {
    const std::string text = testsupport::readFile(source + document);
    const std::regex artifact(R"(listings-rewrite[-_]([0-9]+\.[0-9]+\.[0-9]+))");
    int named = 0;
    for (std::sregex_iterator it(text.begin(), text.end(), artifact), end; it != end; ++it, ++named) {
      EXPECT_EQ((*it)[1].str(), LISTINGS_REWRITE_VERSION) << document << ": " << it->str();
    }
    EXPECT_GT(named, 0) << document << " names no artifact";
  }
}

// The example files that the packages install or the guide names are shown
// in the user's guide whole, each in a block of its own. The service's
// template is shown as the .deb installs it, starting
// /usr/bin/listings-rewrite.
TEST(Documents, GuideShowsEachExampleWhole) {
  struct Shown {
    const char* language;
    const char* placeholder;
    const char* value;
  };
  const std::map<std::string, Shown> shown = {
      {"listings-rewrite.service.in", {"ini", "@listings_rewrite_bindir@", "/usr/bin"}},
      {"listings-rewrite.timer", {"ini", nullptr, nullptr}},
      {"listings-rewrite-container.service", {"ini", nullptr, nullptr}},
      {"compose.yaml", {"yaml", nullptr, nullptr}},
      {"listings-rewrite-task.cmd", {"bat", nullptr, nullptr}},
  };
  const std::string guide = testsupport::readFile(source + "/doc/guide.md");
  std::set<std::string> seen;
  for (const auto& entry : std::filesystem::directory_iterator(source + "/packaging/examples")) {
    const std::string name = entry.path().filename().string();
    const auto how = shown.find(name);
    if (how == shown.end()) {
      ADD_FAILURE() << name << " is an example that this test does not know";
      continue;
    }
    seen.insert(name);
    std::string text = testsupport::readFile(entry.path());
    if (how->second.placeholder) {
      const auto at = text.find(how->second.placeholder);
      ASSERT_NE(at, std::string::npos) << name << " has no " << how->second.placeholder;
      text.replace(at, std::strlen(how->second.placeholder), how->second.value);
    }
    EXPECT_NE(guide.find("```" + std::string(how->second.language) + "\n" + text + "```\n"), std::string::npos)
        << name << " is not shown whole in doc/guide.md";
  }
  EXPECT_EQ(seen.size(), shown.size()) << "an example of the table is missing from packaging/examples";
}

}  // namespace
