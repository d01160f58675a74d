// SPDX-FileCopyrightText: 2026 the listings-rewrite developers
// SPDX-License-Identifier: MIT

// What a run must produce, said as plainly as it can be: the model that the
// fault tests and the fuzz targets hold the tool to. Header-only and free of
// system calls, so that every build of the tests, on every system, shares it.
//
// A run is modelled at the level of the platform layer's calls (open the
// input, create the output, ask its type, read, write, close): the fault tests
// of a system map its raw calls onto these, and the model says, for any one of
// them failing, which step reports it, with which code, and what the output
// then holds.

#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace model {

/// The Lines of a file's bytes: the input ends at the first 0x1A; an empty
/// input is one empty Line; otherwise it is cut after every LF and every CR
/// is dropped; an LF at the very end starts no Line.
inline std::vector<std::string> lines(std::string_view bytes) {
  bytes = bytes.substr(0, bytes.find('\x1A'));
  std::vector<std::string> result{""};
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\n') {
      if (i + 1 < bytes.size()) result.emplace_back();
    } else if (bytes[i] != '\r') {
      result.back() += bytes[i];
    }
  }
  return result;
}

/// The bytes "Listings.xml" holds after a successful run on `input`: every
/// Line with CR LF, but for a Line holding "<display-name" whose previous
/// Line holds "<channel id=".
inline std::string rewritten(std::string_view input) {
  std::string out;
  bool previousHasChannel = false;
  for (const std::string& line : lines(input)) {
    if (!(previousHasChannel && line.find("<display-name") != std::string::npos)) out += line + "\r\n";
    previousHasChannel = line.find("<channel id=") != std::string::npos;
  }
  return out;
}

/// The message of a failure report for an I/O result code: the tool's table,
/// and "I/O error N" for every code it does not hold.
inline std::string message(int code) {
  switch (code) {
    case 2: return "File not found";
    case 3: return "Invalid filename";
    case 4: return "Too many open files";
    case 5: return "File access denied";
    case 100: return "Read beyond end of file";
    case 101: return "Disk full";
    case 106: return "Invalid numeric input";
    default: return "I/O error " + std::to_string(code);
  }
}

/// The tool's codes that the model gives meaning to: a read that meets a
/// broken pipe ends the input; an output of unknown type is reported as 105.
inline constexpr int brokenPipe = 109;
inline constexpr int unknownFileType = 105;

/// The steps of a run, each followed by a check of its own: a failure is
/// reported at the check of the step in which it happened.
enum class Step {
  openInput,
  createOutput,
  readLine,
  writeLine,         // writing a Line without "<display-name"
  writeDisplayName,  // writing a display-name Line that follows no channel Line
  atEnd,
  closeInput,
  closeOutput,
};
inline constexpr int stepCount = 8;

inline const char* nameOf(Step step) {
  constexpr const char* names[] = {"opening the input",  "creating the output",    "reading a Line",
                                   "writing a Line",     "writing a display name", "asking for the end of the input",
                                   "closing the input",  "closing the output"};
  return names[static_cast<int>(step)];
}

/// The calls a run makes of the platform layer.
enum class Call { openInput, createOutput, fileType, read, write, closeInput, closeOutput };

/// What "Listings.xml" turns out to be: a disk file, a character device (it
/// gets each Line at its line end), a pipe, or of a type the system cannot tell.
enum class Output { disk, character, pipe, unknown };

/// One call of a run: what it is, in which step, and for a write its size.
struct CallMade {
  Call call;
  Step step;
  std::size_t size;
};

/// The one call of a run that fails: the `call`-th (from 0) answers `code`
/// (never 0). A read that answers brokenPipe ends the input instead; a
/// file-type question that fails answers "unknown"; a write that fails may
/// have had its first `taken` bytes taken, which a device keeps and a disk
/// file does not, unless taking them back out failed too (`takenStays`).
struct Failure {
  std::size_t call;
  int code;
  std::size_t taken = 0;
  bool takenStays = false;
};

/// What the run is given.
struct Setting {
  Setting(std::string_view input, std::string_view previousOutput = {}, Output output = Output::disk,
          std::size_t readBlock = 64 * 1024, std::vector<std::size_t> readSizes = {})
      : input(input), previousOutput(previousOutput), output(output), readBlock(readBlock),
        readSizes(std::move(readSizes)) {}

  std::string_view input;              // the bytes of "xmltvListings.xml"
  std::string_view previousOutput;     // a disk file's bytes before the run
  Output output;
  std::size_t readBlock;               // what each read asks for
  std::vector<std::size_t> readSizes;  // the most the successful reads give, in turn, over and over; none: all asked
};

/// What a run produces.
struct Outcome {
  std::vector<CallMade> calls;  // in order
  int status = 0;               // 0, or 1 after a failure report
  Step step = Step::openInput;  // the step that reports, for status 1
  int code = 0;                 // the I/O result code reported, for status 1
  std::string output;           // a disk file's bytes at the end; a device's, every byte it took
};

namespace detail {

// The run, byte by byte, as the behaviour says it.
class Run {
 public:
  Run(const Setting& setting, std::optional<Failure> failure) : setting_(setting), failure_(failure) {}

  Outcome result() {
    if (setting_.output == Output::disk) outcome_.output = std::string(setting_.previousOutput);
    outcome_.status = runSteps() ? 0 : 1;
    return outcome_;
  }

 private:
  static constexpr int noByte = -1;
  static constexpr std::size_t blockSize = 128;

  // Makes a call: its code, 0 unless it is the failing call.
  int call(Call kind, std::size_t size = 0) {
    outcome_.calls.push_back({kind, step_, size});
    return failing() ? failure_->code : 0;
  }
  bool failing() const { return failure_ && failure_->call + 1 == outcome_.calls.size(); }

  void note(int code) {
    if (code != 0) pending_ = code;
  }

  // The check after each step: false when it ends the run.
  bool check() {
    if (pending_ == 0) return true;
    outcome_.step = step_;
    outcome_.code = pending_;
    return false;
  }

  bool runSteps() {
    step_ = Step::openInput;
    note(call(Call::openInput));
    if (!check()) return false;
    step_ = Step::createOutput;
    create();
    if (!check()) return false;
    std::string current;
    bool end;
    do {
      std::string previous = current;
      step_ = Step::readLine;
      current = readLine();
      if (!check()) return false;
      bool kept = current.find("<display-name") == std::string::npos;
      step_ = Step::writeLine;
      if (!kept && previous.find("<channel id=") == std::string::npos) {
        kept = true;
        step_ = Step::writeDisplayName;
      }
      if (kept) {
        writeLine(current);
        if (!check()) return false;
      }
      step_ = Step::atEnd;
      end = atEnd();
      if (!check()) return false;
    } while (!end);
    step_ = Step::closeInput;
    note(call(Call::closeInput));
    if (!check()) return false;
    step_ = Step::closeOutput;
    closeOutput();
    return check();
  }

  // The input: the next byte, without taking it; noByte at the end of the
  // input (0x1A included), after a broken pipe, and after a failed read.
  int peek() {
    if (next_ == block_.size()) {
      if (endOfFile_) return noByte;
      int code = call(Call::read);
      if (code == brokenPipe) {
        endOfFile_ = true;
        return noByte;
      }
      if (code != 0) {
        note(code);
        return noByte;
      }
      std::size_t count = setting_.input.size() - position_;
      if (setting_.readBlock < count) count = setting_.readBlock;
      const auto& sizes = setting_.readSizes;
      if (!sizes.empty() && sizes[reads_ % sizes.size()] < count) count = sizes[reads_ % sizes.size()];
      ++reads_;
      if (count == 0) {
        endOfFile_ = true;
        return noByte;
      }
      block_ = setting_.input.substr(position_, count);
      position_ += count;
      next_ = 0;
    }
    return block_[next_] == '\x1A' ? noByte : static_cast<unsigned char>(block_[next_]);
  }

  std::string readLine() {
    std::string line;
    for (int c; (c = peek()) != noByte && c != '\n'; ++next_) {
      if (c != '\r') line += static_cast<char>(c);
    }
    for (int c; (c = peek()) != noByte;) {
      ++next_;
      if (c == '\n') break;
    }
    return line;
  }

  bool atEnd() { return peek() == noByte; }

  // The output.
  void create() {
    if (int code = call(Call::createOutput)) {
      note(code);
      return;
    }
    outcome_.output.clear();  // created, or truncated to length 0
    if (call(Call::fileType) != 0 || setting_.output == Output::unknown) {
      call(Call::closeOutput);  // whatever it answers, the unknown type is what is reported
      note(unknownFileType);
      return;
    }
    writeAtLineEnd_ = setting_.output == Output::character;
  }

  // Writes the held bytes out; false when the write fails.
  bool writeOut() {
    std::string_view bytes(held_, heldCount_);
    heldCount_ = 0;
    if (int code = call(Call::write, bytes.size())) {
      note(code);
      if (setting_.output != Output::disk || failure_->takenStays) {
        outcome_.output.append(bytes.substr(0, failure_->taken));
      }
      return false;
    }
    outcome_.output.append(bytes);
    return true;
  }

  // One phase of a write: a failed write drops the rest of the phase.
  void append(std::string_view bytes) {
    for (char c : bytes) {
      held_[heldCount_++] = c;
      if (heldCount_ == blockSize && !writeOut()) return;
    }
  }

  void writeLine(const std::string& line) {
    append(line);
    append("\r\n");
    if (writeAtLineEnd_ && heldCount_ != 0) writeOut();
  }

  void closeOutput() {
    if (heldCount_ != 0 && !writeOut()) return;  // the held bytes are lost; the output stays open
    note(call(Call::closeOutput));
  }

  const Setting& setting_;
  std::optional<Failure> failure_;
  Outcome outcome_;
  Step step_ = Step::openInput;
  int pending_ = 0;
  // The input.
  std::size_t position_ = 0;
  std::string_view block_;
  std::size_t next_ = 0;
  bool endOfFile_ = false;
  std::size_t reads_ = 0;
  // The output.
  char held_[blockSize];
  std::size_t heldCount_ = 0;
  bool writeAtLineEnd_ = false;
};

}  // namespace detail

/// The run of `setting`, with `failure` (or no call at all) failing.
inline Outcome run(const Setting& setting, std::optional<Failure> failure = std::nullopt) {
  return detail::Run(setting, failure).result();
}

}  // namespace model
