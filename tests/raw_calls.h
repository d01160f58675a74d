// SPDX-FileCopyrightText: 2026 the listings-rewrite developers
// SPDX-License-Identifier: MIT

// The raw system calls that the Linux platform layer makes for each call of
// the run model, and what one of them misbehaving makes of that call: how the
// POSIX fault tests and the fault fuzzer tell, from the behaviour, what a run
// must produce when its n-th raw call fails. Header-only, no system calls.

#pragma once

#include <cerrno>
#include <cstddef>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "tests/model.h"

namespace rawcalls {

/// The raw calls of the platform layer's table, by name.
enum class Raw { open, close, read, write, fstat, fcntl, ftruncate, lseek };

inline const char* nameOf(Raw raw) {
  constexpr const char* names[] = {"open", "close", "read", "write", "fstat", "fcntl", "ftruncate", "lseek"};
  return names[static_cast<int>(raw)];
}

/// The system's error numbers, the tool's code for each and the message it
/// reports: the manual page's table, row by row, and a few of "any other".
struct ErrorRow {
  int error;
  int code;
  const char* message;
};
inline constexpr ErrorRow errorTable[] = {
    {ENOENT, 2, "File not found"},
    {ENOTDIR, 3, "Invalid filename"},
    {ENAMETOOLONG, 3, "Invalid filename"},
    {ELOOP, 3, "Invalid filename"},
    {EMFILE, 4, "Too many open files"},
    {ENFILE, 4, "Too many open files"},
    {EACCES, 5, "File access denied"},
    {EPERM, 5, "File access denied"},
    {EROFS, 5, "File access denied"},
    {EISDIR, 5, "File access denied"},
    {EBADF, 6, "I/O error 6"},
    {ENOMEM, 8, "I/O error 8"},
    {ENXIO, 21, "I/O error 21"},
    {ENODEV, 21, "I/O error 21"},
    {EIO, 23, "I/O error 23"},
    {ETXTBSY, 32, "I/O error 32"},
    {EAGAIN, 32, "I/O error 32"},
    {EOPNOTSUPP, 50, "I/O error 50"},
    {EINVAL, 87, "I/O error 87"},
    {EPIPE, 109, "I/O error 109"},
    {ENOSPC, 112, "I/O error 112"},
    {EDQUOT, 112, "I/O error 112"},
    {EBUSY, 170, "I/O error 170"},
    {EFBIG, 223, "I/O error 223"},
    {EXDEV, 31, "I/O error 31"},
    {ESTALE, 31, "I/O error 31"},
    {ENOLCK, 31, "I/O error 31"},
};

/// The tool's code for `error`, from the table; -1 for an error it lacks.
inline int codeOf(int error) {
  for (const auto& row : errorTable) {
    if (row.error == error) return row.code;
  }
  return -1;
}

/// The raw calls of one call of the platform layer, in order, the input
/// being a regular file.
inline std::span<const Raw> rawCallsOf(model::Call call, model::Output output) {
  static constexpr Raw openInput[] = {Raw::open, Raw::fstat, Raw::fcntl};  // opened, asked its type, locked
  // A regular file is truncated only once it is locked; other files are
  // neither locked nor truncated.
  static constexpr Raw createFile[] = {Raw::open, Raw::fstat, Raw::fcntl, Raw::ftruncate};
  static constexpr Raw createOther[] = {Raw::open, Raw::fstat};
  static constexpr Raw fstat[] = {Raw::fstat}, read[] = {Raw::read}, write[] = {Raw::write}, close[] = {Raw::close};
  switch (call) {
    case model::Call::openInput: return openInput;
    case model::Call::createOutput:
      if (output == model::Output::disk) return createFile;
      return createOther;
    // The file-type question is an fstat of its own. When it fails the type
    // is unknown, which is reported as 105 with the output truncated and
    // closed, as for a type the system cannot tell.
    case model::Call::fileType: return fstat;
    case model::Call::read: return read;
    case model::Call::write: return write;
    case model::Call::closeInput:
    case model::Call::closeOutput: return close;
  }
  return {};
}

/// One raw call of a run: what it is, the platform call it belongs to (its
/// place in the model's calls) and, for a write, its size.
struct RawCall {
  Raw raw;
  std::size_t call;
  std::size_t size;
};

/// Every raw call of the model's calls, in order.
inline std::vector<RawCall> rawCallsOf(const model::Outcome& outcome, model::Output output) {
  std::vector<RawCall> raws;
  for (std::size_t i = 0; i < outcome.calls.size(); ++i) {
    for (Raw raw : rawCallsOf(outcome.calls[i].call, output)) raws.push_back({raw, i, outcome.calls[i].size});
  }
  return raws;
}

/// How raw call `at` (from 0) of a run misbehaves.
enum class How {
  fails,               // fails with `error`
  interrupted,         // fails with EINTR
  takesPart,           // a write takes only part of its bytes: the rest goes in with the next write
  takesPartRestFails,  // a write takes only part of its bytes; the next write, of the rest, fails with `error`
  takesPartRestFailsTakingBackFails,  // so, and then one call of taking the part back out fails with `error`
  takesNothing,                       // a write takes no byte at all
};

/// The raw calls that take the part of a failed write back out of a disk
/// file, after the rest has failed: where the file ends, what it is, the
/// truncation, and the position set back. The part stays in the file when
/// one of the first three fails. (A device or a pipe stops at the first or
/// the second: nothing can be taken back out of it.)
inline constexpr Raw takingBack[] = {Raw::lseek, Raw::fstat, Raw::ftruncate, Raw::lseek};
inline constexpr std::size_t takingBackStaysBefore = 3;

/// Which call of taking back fails, for takesPartRestFailsTakingBackFails.
inline std::size_t takingBackFailing(std::size_t part) { return part % std::size(takingBack); }

struct RawFault {
  std::size_t at;
  How how;
  int error = 0;
  std::size_t part = 0;  // chooses how much a write takes
};

/// The bytes that a write of `size` bytes takes when it takes part of them:
/// at least one, never all; none of a write of one byte, which is then
/// taken whole.
inline std::size_t partTaken(std::size_t size, std::size_t part) { return size < 2 ? 0 : 1 + part % (size - 1); }

/// Carries a fault out over the raw calls of a run, one call after the
/// other, and interrupts one more call (`alsoInterrupted`, which changes
/// nothing) on top. Calls are numbered as in a run without the extra
/// interruption: the call made again after it keeps its number (a close,
/// which is never made again, has its number taken by the interruption).
/// Plain data, so that a run in a child can share it.
class Planner {
 public:
  static constexpr std::size_t never = static_cast<std::size_t>(-1);

  /// What a raw call does: fail with `error` (0: it does not fail), and, for
  /// a write that does not fail, take `bytes` of its bytes. `counted` is
  /// false for the extra interruption of a call that is then made again.
  struct Act {
    int error;
    std::size_t bytes;
    bool counted = true;
  };

  Planner() = default;
  Planner(RawFault fault, std::size_t alsoInterrupted) : fault_(fault), alsoInterrupted_(alsoInterrupted) {}

  /// The act of the next raw call, `raw`, of `size` bytes for a write.
  Act next(Raw raw, std::size_t size) {
    std::size_t at = calls_;
    if (at == alsoInterrupted_) {
      alsoInterrupted_ = never;
      if (raw != Raw::close) return {EINTR, 0, false};
      if (at != fault_.at) {
        ++calls_;
        return {EINTR, 0};
      }
    }
    ++calls_;
    if (at == takingBackFails_ && raw == takingBack[takingBackFailing(fault_.part)]) return {fault_.error, 0};
    if (raw == Raw::write && restFails_) {
      restFails_ = false;
      if (fault_.how == How::takesPartRestFailsTakingBackFails) takingBackFails_ = calls_ + takingBackFailing(fault_.part);
      return {fault_.error, 0};
    }
    if (at != fault_.at) return {0, size};
    std::size_t part = raw == Raw::write ? partTaken(size, fault_.part) : 0;
    switch (fault_.how) {
      case How::fails: return {fault_.error, 0};
      case How::interrupted: return {EINTR, 0};
      case How::takesNothing: return {0, raw == Raw::write ? 0 : size};
      case How::takesPart:
      case How::takesPartRestFails:
      case How::takesPartRestFailsTakingBackFails:
        if (part == 0) return {0, size};
        restFails_ = fault_.how != How::takesPart;
        return {0, part};
    }
    return {0, size};
  }

 private:
  RawFault fault_{never, How::fails};
  std::size_t alsoInterrupted_ = never;
  std::size_t calls_ = 0;
  bool restFails_ = false;
  std::size_t takingBackFails_ = never;
};

/// What `fault` makes of the platform call that holds its raw call `raw`:
/// how that call fails, or nothing when the call still does all it should.
inline std::optional<model::Failure> failureOf(const RawCall& raw, model::Call call, const RawFault& fault) {
  const bool write = raw.raw == Raw::write;
  switch (fault.how) {
    case How::interrupted:  // made again
    case How::takesPart:    // completed
      return std::nullopt;
    case How::takesNothing:  // no progress: a full device
      if (!write) return std::nullopt;
      return model::Failure{raw.call, 112};
    case How::takesPartRestFails:
    case How::takesPartRestFailsTakingBackFails: {
      std::size_t taken = partTaken(raw.size, fault.part);
      if (!write || taken == 0) return std::nullopt;
      bool stays = fault.how == How::takesPartRestFailsTakingBackFails &&
                   takingBackFailing(fault.part) < takingBackStaysBefore;
      return model::Failure{raw.call, codeOf(fault.error), taken, stays};
    }
    case How::fails: break;
  }
  if (raw.raw == Raw::fcntl) {
    // A lock held by another opener; a file system or kernel that keeps no
    // locks of the kind, where the file is used without them.
    if (fault.error == EAGAIN || fault.error == EACCES) return model::Failure{raw.call, 32};
    if (fault.error == ENOLCK || fault.error == EINVAL || fault.error == EOPNOTSUPP || fault.error == ENOSYS) {
      return std::nullopt;
    }
  }
  // Creating, ENOENT can only mean a missing directory.
  if (call == model::Call::createOutput && raw.raw == Raw::open && fault.error == ENOENT) {
    return model::Failure{raw.call, 3};
  }
  return model::Failure{raw.call, codeOf(fault.error)};
}

/// What a run of `setting` produces when its raw call `fault.at` misbehaves
/// as `fault` says (a run with fewer raw calls meets no fault), and the raw
/// calls of the run without fault.
struct Prediction {
  model::Outcome outcome;
  std::vector<RawCall> rawCalls;
};
inline Prediction predict(const model::Setting& setting, const RawFault& fault) {
  model::Outcome clean = model::run(setting);
  std::vector<RawCall> raws = rawCallsOf(clean, setting.output);
  std::optional<model::Failure> failure;
  if (fault.at < raws.size()) failure = failureOf(raws[fault.at], clean.calls[raws[fault.at].call].call, fault);
  if (failure) clean = model::run(setting, failure);
  return {std::move(clean), std::move(raws)};
}

}  // namespace rawcalls
