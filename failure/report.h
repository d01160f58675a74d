// SPDX-FileCopyrightText: 2026 the listings-rewrite developers
// SPDX-License-Identifier: MIT

// The process around the entry point: start-up, the top-level handler that
// turns a failure into the failure report on standard error, and the end of
// the process with its exit status.

#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "failure/failure.h"

namespace failure {

/// The exit statuses of the process.
inline constexpr int exitSuccess = 0;
inline constexpr int exitFailure = 1;
inline constexpr int exitStartupFailure = 203;  // memory ran out during start-up

/// Allocates memory as malloc does: null when there is none.
using StartupAllocator = void* (*)(std::size_t);

/// Runs the whole process: start-up (which makes the EOutOfMemory instance
/// with `allocate`), then `entryPoint`, then shutdown, and ends the process:
/// with exit status 0 when the entry point returns; with the failure report
/// and exit status 1 when a failure leaves it; with the fallback report on
/// standard output and exit status 203 when start-up runs out of memory.
/// Each failure is first offered to a debugger where it is raised
/// (platform::offerFailureToSystem); one that the system keeps (on Windows,
/// with a debugger attached) never comes back here.
/// Never returns.
[[noreturn]] void runProcess(void (*entryPoint)(), StartupAllocator allocate);

/// The report text is at most this long; a zero byte follows it.
inline constexpr std::size_t reportLimit = 1023;

/// Formats the report of `failure`, raised at `address`, into `text`
/// (reportLimit + 1 bytes), zero-terminated; returns its length. Allocates no
/// memory.
std::size_t formatReport(const Exception& failure, const void* address, char* text);

/// Formats the fallback report "Runtime error 203 at XXXXXXXX" into `text`
/// (30 bytes), with its zero byte, for a failure at `address`.
void formatFallbackReport(int status, const void* address, char* text);
inline constexpr std::size_t fallbackReportSize = 30;

}  // namespace failure
