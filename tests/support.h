// SPDX-FileCopyrightText: 2026 the listings-rewrite developers
// SPDX-License-Identifier: MIT

// Helpers shared by the tests: temporary directories, whole files, and runs
// of the built executable.

#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "linefile/vector_scan.h"

#if !defined(_WIN32)
#include <sys/types.h>
#endif

namespace testsupport {

/// Runs `body` once with each set of byte scans this processor runs (the
/// chosen one where the build has one and the processor runs it, and the base
/// one every processor runs), and leaves the choice as it was.
template <typename Body>
void withEachScanSet(Body body) {
#if defined(LISTINGS_REWRITE_CHOSEN_SCAN)
  const bool chosen = linefile::scanWithChosen;
  for (bool withChosen : {true, false}) {
    if (withChosen && !linefile::processorHasChosen) continue;
    linefile::scanWithChosen = withChosen;
    body();
  }
  linefile::scanWithChosen = chosen;
#else
  body();
#endif
}

/// The scan the reader and the markers use now, for messages.
inline const char* scanInUse() {
#if defined(LISTINGS_REWRITE_CHOSEN_SCAN)
  if (linefile::useChosenScan()) return linefile::chosenScanName;
#endif
  return linefile::baseScanName;
}

/// The files the tool reads and writes, spelt out here so that the tests
/// hold the tool to these names.
inline constexpr const char* input = "xmltvListings.xml";
inline constexpr const char* output = "Listings.xml";

/// A fresh directory under the system's temporary directory, which only its
/// owner may use, removed with everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  /// A fresh directory under `base` instead.
  explicit TempDir(const std::string& base);
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  /// The path of `name` inside the directory.
  std::string operator/(std::string_view name) const { return path_ + "/" + std::string(name); }

 private:
  std::string path_;
};

void writeFile(const std::string& path, std::string_view bytes);
std::string readFile(const std::string& path);
/// True when `path` names anything, a dangling symbolic link too.
bool exists(const std::string& path);

/// Bytes written as C escapes, for readable failure messages.
std::string escaped(std::string_view bytes);

#if !defined(_WIN32)
// Runs of programs, on POSIX systems (support_posix.cpp).

struct RunResult {
  int status = -1;  // the exit status, or 128 + the signal that ended the run
  std::string out;  // standard output
  std::string err;  // standard error
};

struct RunOptions {
  std::vector<std::string> arguments;
  /// Runs in the child just before the executable starts.
  std::function<void()> beforeExec;
  /// Opens the program before beforeExec runs and starts it from that
  /// descriptor: a program that the child could not reach by its path once
  /// beforeExec has dropped its rights still starts, where its own file lets
  /// the child run it.
  bool startFromDescriptor = false;
  /// Closes these standard descriptors of the child (0, 1, 2) instead of capturing them.
  std::vector<int> closeDescriptors;
};

/// Runs the built listings-rewrite with `directory` as its working directory,
/// through the emulator where there is one.
RunResult runTool(const std::string& directory, const RunOptions& options = {});

/// Runs `command` (a path and its first arguments; options.arguments follow)
/// with `directory` as its working directory.
RunResult runProgram(const std::vector<std::string>& command, const std::string& directory,
                     const RunOptions& options = {});

/// A program started by startProgram, not yet finished.
struct Started {
  pid_t pid = -1;
  int streams[2] = {-1, -1};  // the read ends of its standard output and error; -1 once closed
  RunResult result;           // what it has written so far
};

/// Starts `command` as runProgram does, and returns at once.
Started startProgram(const std::vector<std::string>& command, const std::string& directory,
                     const RunOptions& options = {});

/// Adds what the program has written to its result, waiting at most
/// `milliseconds` for something to come (-1: until something comes).
void readOutput(Started& started, int milliseconds);

/// Reads the program's streams to their end, or until `readUntil`, and waits
/// for it to end.
RunResult finishProgram(Started& started,
                        std::chrono::steady_clock::time_point readUntil = std::chrono::steady_clock::time_point::max());

/// Two runs of one program at once in one directory whose input is a FIFO.
struct TwoRuns {
  RunResult results[2];
  int endedBeforeTheInput = 0;  // how many had ended before the input was queued
  std::size_t inputQueued = 0;  // how much of the input went into the FIFO
  bool killed = false;          // a run still going at a deadline was killed
  bool outputCutShort = false;  // a run's output was still open when reading it stopped
};

/// Starts `command` twice in `directory`, where this side holds the FIFO
/// `fifo` open, so that neither run's open of it waits and nothing reaches
/// them yet. Waits until one run has ended, then queues `text` in the FIFO
/// while a run is left to read it, closes the FIFO, and waits for both. Each
/// of these three waits lasts `step` at most; a run still going then (or
/// both, when neither ended before the input) is killed with what it started
/// in its process group. Their output is then read for 30 s at most.
TwoRuns runTwoAtOnce(const std::vector<std::string>& command, const std::string& directory,
                     const std::string& fifo, std::string_view text,
                     std::chrono::seconds step = std::chrono::minutes(2));

/// The path of the built listings-rewrite.
std::string toolPath();

/// The path of the running test program's file, and its file name: the
/// module that the reports of the tool's process run inside it name.
std::string thisProgram();
std::string thisProgramName();

/// True when `path` lies on a file system mounted noexec, where no program
/// starts.
bool onNoexecMount(const std::string& path);

/// Where a fresh directory for a copy of the tool goes: the system's
/// temporary directory, or the built tool's own directory where the first is
/// mounted noexec.
std::string placeForPrograms();

/// The emulator that runs this build's programs, with its arguments; empty
/// for a native build.
std::vector<std::string> emulator();

/// True when this build's programs run under an emulator: a test that cannot
/// hold there skips itself, with its reason.
bool underEmulation();

/// The interpreter that the ELF program at `path` names (its PT_INTERP
/// segment): the dynamic loader that starts it. Empty for a program linked
/// statically, which names none. Throws when the file is no ELF file of this
/// process's byte order.
std::string interpreterOf(const std::string& path);

/// How to start the built listings-rewrite: its path, behind the emulator.
std::vector<std::string> toolCommand();

/// Limits the size of the files that this process and its children write to
/// `bytes`: the soft limit alone, which the coverage build's runs lift to
/// write their counts.
void limitFileSize(unsigned long long bytes);
#endif

}  // namespace testsupport
