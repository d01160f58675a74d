// The raw system calls that the POSIX platform layer makes for each call of
// the run model, and what one of them misbehaving makes of that call: how the
// POSIX fault tests and the fault fuzzer tell, from the behaviour, what a run
// must produce when its n-th raw call fails. Header-only, no system calls.

#pragma once

#include <cerrno>
#include <cstddef>
#include <optional>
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
/// reports: the README's table, row by row, and a few of "any other".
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
inline std::vector<Raw> rawCallsOf(model::Call call, model::Output output) {
  switch (call) {
    case model::Call::openInput:  // opened, asked its type, locked for reading
      return {Raw::open, Raw::fstat, Raw::fcntl};
    case model::Call::createOutput:  // a regular file is truncated only once it is locked
      if (output == model::Output::disk) return {Raw::open, Raw::fstat, Raw::fcntl, Raw::ftruncate};
      return {Raw::open, Raw::fstat};
    case model::Call::fileType: return {Raw::fstat};
    case model::Call::read: return {Raw::read};
    case model::Call::write: return {Raw::write};
    case model::Call::closeInput:
    case model::Call::closeOutput: return {Raw::close};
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
  interruptedTwice,    // fails with EINTR, and so does the call after it
  takesPart,           // a write takes only part of its bytes: the rest goes in with the next write
  takesPartRestFails,  // a write takes only part of its bytes; the next write, of the rest, fails with `error`
  takesNothing,        // a write takes no byte at all
};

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

/// What `fault` makes of the platform call that holds its raw call `raw`:
/// how that call fails, or nothing when the call still does all it should.
inline std::optional<model::Failure> failureOf(const RawCall& raw, model::Call call, const RawFault& fault) {
  const bool write = raw.raw == Raw::write;
  switch (fault.how) {
    case How::interrupted:
    case How::interruptedTwice:  // made again
    case How::takesPart:         // completed
      return std::nullopt;
    case How::takesNothing:  // no progress: a full device
      if (!write) return std::nullopt;
      return model::Failure{raw.call, 112};
    case How::takesPartRestFails: {
      std::size_t taken = partTaken(raw.size, fault.part);
      if (!write || taken == 0) return std::nullopt;
      return model::Failure{raw.call, codeOf(fault.error), taken};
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
/// as `fault` says (a run with fewer raw calls meets no fault).
inline model::Outcome predict(const model::Setting& setting, const RawFault& fault) {
  model::Outcome clean = model::run(setting);
  std::vector<RawCall> raws = rawCallsOf(clean, setting.output);
  if (fault.at >= raws.size()) return clean;
  const RawCall& raw = raws[fault.at];
  std::optional<model::Failure> failure = failureOf(raw, clean.calls[raw.call].call, fault);
  return failure ? model::run(setting, failure) : clean;
}

}  // namespace rawcalls
