// SPDX-FileCopyrightText: 2026 the listings-rewrite developers
// SPDX-License-Identifier: MIT

// Every raw call of the Windows platform layer made to fail in turn, with
// each error number a Windows user meets: the first run fails its first
// call, the next its second, and so on until a run meets no fault. A run is
// the whole rewrite in this process (the report a process prints and its
// exit status are the Wine tests' business). It must end with the exact
// output, or with the failure raised by the check of the step that met the
// fault, with that error's message, and with "Listings.xml" holding exactly
// what the file holds at that point: the whole 128-byte blocks written
// before, the old content, or nothing. With the output a character device,
// it holds every byte written, each Line at its end.

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "failure/failure.h"
#include "failure/report.h"
#include "rewrite/rewrite.h"
#include "tests/model.h"
#include "tests/support.h"
#include "tests/system_calls.h"

namespace {

using testsupport::escaped;
using testsupport::readFile;
using testsupport::writeFile;

// The raw calls of the platform layer, by kind.
enum class Call { createFile, readFile, writeFile, getFileType, closeHandle };
const char* const callNames[] = {"CreateFileA", "ReadFile", "WriteFile", "GetFileType", "CloseHandle"};

// What the call that meets the fault does.
enum class Fault {
  fail,         // fails with the plan's error
  takeHalf,     // a WriteFile that succeeds with half of its bytes taken, as a pipe may
  takeNothing,  // a WriteFile that succeeds with no byte taken
};

struct Plan {
  int at = 0;                // the call that meets the fault, counted from 1; 0 for none
  std::optional<Call> only;  // counts only the calls of this kind
  Fault fault = Fault::fail;
  DWORD error = 0;
  DWORD fileType = 0;  // when not 0, GetFileType's answer in place of the system's
};

// What the raw calls of a run met.
struct Record {
  int calls = 0;
  int callsOf[5] = {};
  bool met = false;  // the fault was met, by call `at` of the run, the `ordinal`-th call of `call`
  int at = 0;
  Call call = Call::createFile;
  int ordinal = 0;
  std::vector<DWORD> writes;                         // the size of every WriteFile
  std::vector<std::pair<HANDLE, std::string>> open;  // opened and not yet closed, with their names
};

Plan plan;
Record record;

bool meetsFault(Call call) {
  int ordinal = ++record.callsOf[static_cast<int>(call)];
  ++record.calls;
  int counted = !plan.only ? record.calls : *plan.only == call ? ordinal : 0;
  if (counted == 0 || counted != plan.at) return false;
  record.met = true;
  record.at = record.calls;
  record.call = call;
  record.ordinal = ordinal;
  return true;
}

HANDLE WINAPI faultyCreateFile(LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                               DWORD disposition, DWORD attributes, HANDLE templateFile) {
  if (meetsFault(Call::createFile)) {
    SetLastError(plan.error);
    return INVALID_HANDLE_VALUE;
  }
  HANDLE file = CreateFileA(name, access, share, security, disposition, attributes, templateFile);
  DWORD error = GetLastError();
  if (file != INVALID_HANDLE_VALUE) record.open.emplace_back(file, name);
  SetLastError(error);
  return file;
}

BOOL WINAPI faultyReadFile(HANDLE file, LPVOID buffer, DWORD size, LPDWORD got, LPOVERLAPPED overlapped) {
  if (meetsFault(Call::readFile)) {
    SetLastError(plan.error);
    return FALSE;
  }
  return ReadFile(file, buffer, size, got, overlapped);
}

BOOL WINAPI faultyWriteFile(HANDLE file, LPCVOID data, DWORD size, LPDWORD written, LPOVERLAPPED overlapped) {
  record.writes.push_back(size);
  if (meetsFault(Call::writeFile)) {
    switch (plan.fault) {
      case Fault::fail:
        SetLastError(plan.error);
        return FALSE;
      case Fault::takeHalf:
        return WriteFile(file, data, (size + 1) / 2, written, overlapped);
      case Fault::takeNothing:
        *written = 0;
        return TRUE;
    }
  }
  return WriteFile(file, data, size, written, overlapped);
}

DWORD WINAPI faultyGetFileType(HANDLE file) {
  if (meetsFault(Call::getFileType)) {
    SetLastError(plan.error);
    return FILE_TYPE_UNKNOWN;
  }
  return plan.fileType != 0 ? plan.fileType : GetFileType(file);
}

BOOL WINAPI faultyCloseHandle(HANDLE file) {
  std::erase_if(record.open, [file](const auto& entry) { return entry.first == file; });
  // A close that fails releases the handle all the same.
  BOOL closed = CloseHandle(file);
  if (meetsFault(Call::closeHandle)) {
    SetLastError(plan.error);
    return FALSE;
  }
  return closed;
}

static_assert(std::is_same_v<decltype(&faultyCreateFile), decltype(&CreateFileA)>);
static_assert(std::is_same_v<decltype(&faultyReadFile), decltype(&ReadFile)>);
static_assert(std::is_same_v<decltype(&faultyWriteFile), decltype(&WriteFile)>);
static_assert(std::is_same_v<decltype(&faultyGetFileType), decltype(&GetFileType)>);
static_assert(std::is_same_v<decltype(&faultyCloseHandle), decltype(&CloseHandle)>);

// The error numbers a Windows user meets, each with the message of its
// report: the table's own for 2 to 5, "I/O error N" for the others.
const struct {
  DWORD error;
  const char* message;
} errorNumbers[] = {
    {ERROR_FILE_NOT_FOUND, "File not found"},           // 2
    {ERROR_PATH_NOT_FOUND, "Invalid filename"},         // 3
    {ERROR_TOO_MANY_OPEN_FILES, "Too many open files"}, // 4
    {ERROR_ACCESS_DENIED, "File access denied"},        // 5
    {ERROR_INVALID_HANDLE, "I/O error 6"},
    {ERROR_NOT_READY, "I/O error 21"},
    {ERROR_CRC, "I/O error 23"},
    {ERROR_SHARING_VIOLATION, "I/O error 32"},
    {ERROR_LOCK_VIOLATION, "I/O error 33"},
    {ERROR_HANDLE_DISK_FULL, "I/O error 39"},
    {ERROR_BROKEN_PIPE, "I/O error 109"},  // reading: the end of the input, no failure
    {ERROR_DISK_FULL, "I/O error 112"},
    {ERROR_INVALID_NAME, "I/O error 123"},
    {ERROR_NO_DATA, "I/O error 232"},
};

// Listings a little longer than one read of 64 KiB, with LF and CR LF line
// ends. Their channel "long" has a first display name of 66,000 bytes, which
// the first read cuts and which is dropped; the input ends with an LF.
std::string listings() {
  std::string text = "<?xml version=\"1.0\"?>\r\n<tv>\r\n";
  auto addChannel = [&text](const std::string& id, const std::string& firstName) {
    text += "  <channel id=\"" + id + ".example.tv\">\n    <display-name>" + firstName +
            "</display-name>\r\n    <display-name>Channel " + id + "</display-name>\n  </channel>\n";
    text += "  <programme start=\"20261213060000 +0000\" channel=\"" + id + ".example.tv\">\r\n    <title>Show " +
            id + "</title>\r\n  </programme>\r\n";
  };
  for (int c = 0; c < 8; ++c) addChannel(std::to_string(c), std::to_string(c));
  addChannel("long", std::string(66000, 'x'));
  for (int c = 8; c < 16; ++c) addChannel(std::to_string(c), std::to_string(c));
  return text + "</tv>\r\n";
}

const std::string previousOutput = "the previous Listings.xml";

// Lines for a character device, which gets each Line at its end. Those of
// 254, 255, 382 and 383 bytes put their CR or LF in their second or third
// block, so that a block failing in turn meets the Line's bytes alone, its
// CR LF, or its CR alone with the LF left for the next block; kept Lines
// with and without a display name, and a last Line without LF.
std::string linesOverBlocks() {
  std::string text = "<channel id=\"a\">\n<display-name>dropped</display-name>\n";
  for (std::size_t length : {127, 128, 254, 255, 256, 382, 383}) text += std::string(length, 'p') + "\n";
  for (std::size_t length : {255, 382}) text += "<display-name>" + std::string(length - 14, 'd') + "\r\n";
  return text + "</tv>";
}

class WindowsFaults : public ::testing::Test {
 protected:
  // The runs use the tool's names, in the test's directory.
  void SetUp() override {
    previousDirectory = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
  }
  void TearDown() override { std::filesystem::current_path(previousDirectory); }

  struct Outcome {
    bool failed = false;
    std::string className;
    std::string message;
    const void* address = nullptr;
    std::string output;
    bool inputUnchanged = false;
    bool outputOpen = false;  // the run's handle of "Listings.xml" still open at its end
  };

  // A run without faults of the system's calls, whose memory comes from
  // RESIZE, with the EOutOfMemory instance that start-up makes.
  Outcome runWithMemory(void* (*resize)(void* block, std::size_t size)) {
    failure::EOutOfMemory instance;
    failure::outOfMemory = &instance;
    auto* heap = failure::heapResize;
    failure::heapResize = resize;
    Outcome outcome = run(Plan{});
    failure::heapResize = heap;
    failure::outOfMemory = nullptr;
    return outcome;
  }

  Outcome run(const Plan& runPlan) {
    writeFile(rewrite::inputName, input);
    // A device holds nothing from before the run.
    writeFile(rewrite::outputName, output == model::Output::disk ? previousOutput : "");
    plan = runPlan;
    if (output == model::Output::character) plan.fileType = FILE_TYPE_CHAR;
    record = Record{};
    failure::pendingIOResult = 0;
    Outcome outcome;
    {
      testsupport::ScopedSystemCall calls[] = {
          {"CreateFileA", &faultyCreateFile}, {"ReadFile", &faultyReadFile},
          {"WriteFile", &faultyWriteFile},   {"GetFileType", &faultyGetFileType},
          {"CloseHandle", &faultyCloseHandle},
      };
      try {
        rewrite::rewriteListings();
      } catch (const failure::Raised& raised) {
        outcome.failed = true;
        outcome.className = raised.failure->className();
        outcome.message = raised.failure->message();
        outcome.address = raised.address;
      }
    }
    outcome.outputOpen = std::any_of(record.open.begin(), record.open.end(),
                                     [](const auto& entry) { return entry.second == rewrite::outputName; });
    // What a failed run leaves open, the end of its process would close.
    for (const auto& entry : record.open) CloseHandle(entry.first);
    outcome.output = readFile(rewrite::outputName);
    outcome.inputUnchanged = readFile(rewrite::inputName) == input;
    return outcome;
  }

  // What a run must give.
  struct Expected {
    bool fails = false;
    std::string message;
    model::Step step = model::Step::openInput;
    std::string output;
    bool outputOpen = false;
  };

  // What the model of the run says of it when its `call`-th raw call (from 1,
  // or 0 for none) fails with `error`, whose report says `message`. Each raw
  // call here is one call of the platform layer, the model's unit.
  Expected expected(int call, DWORD error, const char* message) const {
    std::optional<model::Failure> failure;
    if (call != 0) failure = model::Failure{static_cast<std::size_t>(call - 1), static_cast<int>(error)};
    model::Outcome outcome = model::run(model::Setting(input, previousOutput, output), failure);
    if (outcome.status == 0) return {false, "", model::Step::openInput, outcome.output, false};
    // A run that fails leaves its output open once it is created (past its
    // type question, which closes an output of unknown type), unless the call
    // that failed was the output's close.
    const model::Call failed = outcome.calls[static_cast<std::size_t>(call - 1)].call;
    const bool created = outcome.step != model::Step::openInput && outcome.step != model::Step::createOutput;
    return {true, outcome.code == static_cast<int>(error) ? message : model::message(outcome.code), outcome.step,
            outcome.output, created && failed != model::Call::closeOutput};
  }

  // Compares a run that met its fault with what it must give; the address of
  // each step is the one it had first.
  void expectOutcome(const Outcome& outcome, const Expected& expected, const std::string& where) {
    EXPECT_TRUE(outcome.inputUnchanged) << where;
    EXPECT_EQ(outcome.failed, expected.fails) << where << ": " << outcome.message;
    EXPECT_TRUE(outcome.output == expected.output)
        << where << ": Listings.xml holds " << outcome.output.size() << " bytes, not " << expected.output.size()
        << ": " << escaped(outcome.output.substr(0, 300));
    EXPECT_EQ(outcome.outputOpen, expected.outputOpen) << where << ": the output's handle";
    if (!expected.fails) return;
    EXPECT_EQ(outcome.className, "EInOutError") << where;
    EXPECT_EQ(outcome.message, expected.message) << where;
    auto [seen, first] = addresses.emplace(expected.step, outcome.address);
    EXPECT_EQ(seen->second, outcome.address) << where << ": not raised by the check of "
                                             << model::nameOf(expected.step);
  }

  // Hands the 8 digits that the report prints for `address` to the Wine
  // tests as the property `name`: they look the place up in this program's
  // symbols with the Windows toolchain's binutils, which cannot run here.
  static void recordReportAddress(const std::string& name, const void* address) {
    failure::EInOutError failure(2);
    char text[1024];
    std::string report(text, failure::formatReport(failure, address, text));
    std::size_t at = report.find(" at ");
    ASSERT_NE(at, std::string::npos) << escaped(report);
    RecordProperty(name, report.substr(at + 4, 8));
  }

  std::string describe(const Plan& runPlan) const {
    std::string text = std::string(callNames[static_cast<int>(record.call)]) + " " + std::to_string(record.ordinal) +
                       " (call " + std::to_string(runPlan.at) + ")" +
                       (output == model::Output::character ? " to a character device" : "");
    if (runPlan.fault == Fault::fail) return text + " failing with error " + std::to_string(runPlan.error);
    return text + (runPlan.fault == Fault::takeHalf ? " taking half" : " taking nothing");
  }

  // Makes each raw call of a run fail in turn with `error`, whose report
  // says `message`, until a run meets no fault, and holds each run to the
  // model. Gives the number of raw calls of the run without fault.
  int failEachCallInTurn(DWORD error, const char* message) {
    for (int n = 1;; ++n) {
      Plan runPlan{n, {}, Fault::fail, error};
      Outcome outcome = run(runPlan);
      if (!record.met) {
        expectOutcome(outcome, {false, "", model::Step::openInput, model::rewritten(input), false},
                      "no fault met with error " + std::to_string(error));
        return n - 1;
      }
      expectOutcome(outcome, expected(record.at, error, message), describe(runPlan));
      if (HasFailure()) return n;
    }
  }

  testsupport::TempDir dir;
  std::filesystem::path previousDirectory;
  std::string input = listings();
  model::Output output = model::Output::disk;  // a character device: GetFileType answers FILE_TYPE_CHAR
  std::map<model::Step, const void*> addresses;  // of the check of each step, as first seen
};

TEST_F(WindowsFaults, EveryCallFailingInTurnWithEachErrorNumber) {
  const std::string whole = model::rewritten(input);
  for (const auto& number : errorNumbers) {
    int calls = failEachCallInTurn(number.error, number.message);
    if (HasFailure()) return;
    EXPECT_EQ(calls, 8 + static_cast<int>((whole.size() + 127) / 128))
        << "the raw calls of a run: two opens, the file type, three reads, one write a block, two closes";
  }
  // The output a character device, with a full disk's error and with the
  // one that ends the input when a read meets it: the others take the same
  // paths.
  input = linesOverBlocks();
  output = model::Output::character;
  for (const auto& number : errorNumbers) {
    if (number.error != ERROR_DISK_FULL && number.error != ERROR_BROKEN_PIPE) continue;
    int calls = failEachCallInTurn(number.error, number.message);
    if (HasFailure()) return;
    EXPECT_EQ(calls, 34) << "the raw calls of a run: two opens, the file type, two reads, 27 writes, two closes";
    // Each Line at its end, a block at a time.
    EXPECT_EQ(record.writes, (std::vector<DWORD>{18, 128, 1, 128, 2, 128, 128, 128, 128, 1, 128, 128, 2, 128, 128,
                                                 128, 128, 128, 128, 1, 128, 128, 1, 128, 128, 128, 7}));
  }
  // Every step met a fault, and each has a check of its own.
  EXPECT_EQ(addresses.size(), static_cast<std::size_t>(model::stepCount));
  std::set<const void*> distinct;
  for (const auto& [step, address] : addresses) distinct.insert(address);
  EXPECT_EQ(distinct.size(), addresses.size()) << "two steps share the address of their check";
  for (const auto& [step, address] : addresses) {
    recordReportAddress("check-" + std::to_string(static_cast<int>(step)), address);
  }
}

// Memory that holds the read block but not a Line of 2 MiB: EOutOfMemory is
// raised where the Line's room ran out; the Wine tests look the place up.
void* upToAMebibyte(void* block, std::size_t size) { return size > (1u << 20) ? nullptr : std::realloc(block, size); }

TEST_F(WindowsFaults, LineThatMemoryCannotHoldIsRaisedWhereItGrows) {
  input = std::string(2 << 20, 'x') + "\n";
  Outcome outcome = runWithMemory(upToAMebibyte);
  EXPECT_TRUE(outcome.failed);
  EXPECT_EQ(outcome.className, "EOutOfMemory");
  EXPECT_EQ(outcome.message, "Out of memory");
  EXPECT_EQ(outcome.output, "") << "created, and nothing written";
  recordReportAddress("line-growth", outcome.address);
}

// No memory at all once start-up is done: memory runs out first for the
// read block, once the input is open, before the output is touched; the
// Wine tests look the place up.
void* noMemory(void*, std::size_t) { return nullptr; }

TEST_F(WindowsFaults, NoMemoryForTheReadBlock) {
  Outcome outcome = runWithMemory(noMemory);
  EXPECT_TRUE(outcome.failed);
  EXPECT_EQ(outcome.className, "EOutOfMemory");
  EXPECT_EQ(outcome.output, previousOutput) << "not yet created";
  recordReportAddress("block-allocation", outcome.address);
}

// A WriteFile that takes part of a block, as one to a pipe may: the rest
// follows, and the run gives the whole output. One that takes nothing fails
// as a full disk does.
TEST_F(WindowsFaults, WriteFileTakingPartOrNothing) {
  const std::string whole = model::rewritten(input);
  for (Fault fault : {Fault::takeHalf, Fault::takeNothing}) {
    for (int n = 1;; ++n) {
      Plan runPlan{n, Call::writeFile, fault, 0};
      Outcome outcome = run(runPlan);
      if (!record.met) break;
      if (fault == Fault::takeHalf) {
        expectOutcome(outcome, {false, "", model::Step::openInput, whole, false}, describe(runPlan));
      } else {
        expectOutcome(outcome, expected(record.at, ERROR_DISK_FULL, "I/O error 112"), describe(runPlan));
      }
      if (HasFailure()) return;
    }
  }
}

// The output a character device: what is held goes out at each line end.
TEST_F(WindowsFaults, CharacterDeviceGetsEachLineAtItsEnd) {
  input = "ab\n" + std::string(300, 'a') + "\ncd\n";
  Plan runPlan;
  runPlan.fileType = FILE_TYPE_CHAR;
  Outcome outcome = run(runPlan);
  EXPECT_FALSE(outcome.failed) << outcome.message;
  EXPECT_EQ(record.writes, (std::vector<DWORD>{4, 128, 128, 46, 4}));
  EXPECT_EQ(outcome.output, "ab\r\n" + std::string(300, 'a') + "\r\ncd\r\n");
}

// A start-up without memory, in a process of its own: this program started
// again with LISTINGS_REWRITE_STARTUP_CHILD naming a file, into which it
// writes where the system loaded it, and then starts up as the tool does,
// with no memory to make the EOutOfMemory instance, before GoogleTest's own
// start.
const bool startupChild = [] {
  const char* baseFile = std::getenv("LISTINGS_REWRITE_STARTUP_CHILD");
  if (baseFile == nullptr) return false;
  char base[32];
  std::snprintf(base, sizeof base, "%llX",
                static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(GetModuleHandleA(nullptr))));
  writeFile(baseFile, base);
  failure::runProcess([] { ExitProcess(99); }, [](std::size_t) -> void* { return nullptr; });
}();

// The fallback report on standard output and exit status 203. Its address is
// absolute: the Wine tests hold it to the return point of start-up's call
// that makes the instance, where the child was loaded (the properties
// "startup" and "startup-image").
TEST(WindowsStartup, OutOfMemoryGivesTheFallbackReportAndExit203) {
  testsupport::TempDir dir;
  const std::string baseFile = dir / "base", outFile = dir / "out", errFile = dir / "err";
  SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
  HANDLE out = CreateFileA(outFile.c_str(), GENERIC_WRITE, 0, &inherited, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  HANDLE err = CreateFileA(errFile.c_str(), GENERIC_WRITE, 0, &inherited, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(out, INVALID_HANDLE_VALUE);
  ASSERT_NE(err, INVALID_HANDLE_VALUE);
  char self[MAX_PATH];
  ASSERT_NE(GetModuleFileNameA(nullptr, self, MAX_PATH), 0u);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = out;
  startup.hStdError = err;
  PROCESS_INFORMATION child{};
  SetEnvironmentVariableA("LISTINGS_REWRITE_STARTUP_CHILD", baseFile.c_str());
  BOOL started = CreateProcessA(self, nullptr, nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &child);
  SetEnvironmentVariableA("LISTINGS_REWRITE_STARTUP_CHILD", nullptr);
  CloseHandle(out);
  CloseHandle(err);
  ASSERT_TRUE(started) << "error " << GetLastError();
  WaitForSingleObject(child.hProcess, INFINITE);
  DWORD status = 0;
  GetExitCodeProcess(child.hProcess, &status);
  CloseHandle(child.hThread);
  CloseHandle(child.hProcess);
  EXPECT_EQ(status, 203u);
  std::string report = readFile(outFile);
  ASSERT_EQ(report.size(), 32u) << escaped(report);
  EXPECT_EQ(report.substr(0, 21), "Runtime error 203 at ") << escaped(report);
  EXPECT_EQ(report.substr(29), std::string("\0\r\n", 3));
  EXPECT_EQ(readFile(errFile), "");
  RecordProperty("startup", report.substr(21, 8));
  RecordProperty("startup-image", readFile(baseFile));
}

}  // namespace
