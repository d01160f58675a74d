// SPDX-FileCopyrightText: 2026 the listings-rewrite developers
// SPDX-License-Identifier: MIT

// Runs of the tool's whole process in a child of the test, with its raw
// system calls counted, logged and, as a plan says, made to misbehave; and
// the eight steps of a run, each made to fail, which give each check's
// address in this test program.

#pragma once

#include <sys/resource.h>

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "tests/model.h"
#include "tests/raw_calls.h"
#include "tests/support.h"

namespace faultruns {

inline constexpr std::size_t never = rawcalls::Planner::never;

/// What the raw calls of a run do, beyond what the system does.
struct Plan {
  rawcalls::RawFault fault{never, rawcalls::How::fails};
  std::size_t alsoInterrupted = never;  // this raw call fails with EINTR too, once
};

/// How a run in a child ended.
struct Outcome {
  int status;       // the exit status, or 128 + the signal that ended it
  std::string err;  // standard error
};

/// Runs the tool's whole process in a child of the test, in `directory`;
/// the child calls `prepare` first.
Outcome runInProcess(const testsupport::TempDir& directory, const std::function<void()>& prepare = {});

/// Runs the tool's whole process in a child, in `directory`, with every raw
/// call going through the plan; the log of the run is then read with the
/// functions below.
Outcome runWithPlan(const testsupport::TempDir& directory, const Plan& plan,
                    const std::function<void()>& prepare = {});

/// The raw calls that the last run with a plan made, by number (see
/// rawcalls::Planner), each with its size for a write.
struct LoggedCall {
  rawcalls::Raw raw;
  std::size_t size;
};
std::vector<LoggedCall> loggedCalls();

/// Every byte that the writes of the last run with a plan put in their files.
std::string bytesWritten();

/// The address of a failure report of a `className` failure with `message`,
/// raised in `module`: its 8 digits, or empty when the report is anything else.
std::string reportAddress(const std::string& err, const std::string& module, const std::string& message,
                          const std::string& className = "EInOutError");

/// One step of a run, made to fail: by a real fault where a file can make
/// one, through the raw calls where none can.
struct StepCase {
  model::Step step;
  const char* how;
  const char* message;
  std::function<void(const testsupport::TempDir&)> setUp;  // the files of the run
  rlim_t fileSizeLimit;
  std::optional<rawcalls::RawFault> seam;  // only in a child of the test
};

/// The eight steps, in the order of model::Step.
const std::array<StepCase, model::stepCount>& stepCases();

/// What a run of the case does first, in its own process: the case's limits.
std::function<void()> limitsOf(const StepCase& c);

/// Runs the case in a child of the test, in `directory`, which the case has
/// set up.
Outcome runInProcess(const StepCase& c, const testsupport::TempDir& directory);

/// The address of each step's check in this test program, found by running
/// its case in a child; empty where the report is not the case's.
std::array<std::string, model::stepCount> stepAddresses();

}  // namespace faultruns
