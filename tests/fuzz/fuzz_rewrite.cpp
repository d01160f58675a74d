// SPDX-FileCopyrightText: 2026 the listings-rewrite developers
// SPDX-License-Identifier: MIT

// Fuzz target: any bytes through the real LineReader, rewrite loop,
// LineWriter and Linux platform layer, over in-memory raw system calls of
// which one misbehaves as the input chooses; the model of the run
// (tests/model.h, through tests/raw_calls.h) says what must come of it, and
// any difference aborts.
//
// An input begins with thirteen bytes that choose the run:
//   0-1  the raw call that misbehaves, from 0 (little-endian, modulo the
//        number of raw calls of the run and one more, which means none)
//   2    how: fails, interrupted, takes part of a write, takes part and the
//        rest fails, takes nothing of a write, takes part and the rest fails
//        and so does a call of taking the part back out
//   3    the error number (a row of the manual page's table) and how much of a
//        write is taken
//   4    what Listings.xml is: a disk file, a character device, a pipe, or
//        of a type the system cannot tell
//   5-6  one more raw call that is interrupted, from 0 (modulo the number
//        of raw calls; 0xFFFF: none)
//   7-9  the most each read gives, in turn (1 to 256 bytes)
//   10-11 where a stretch of 'x' bytes goes into the listings, from 0
//        (little-endian, modulo the listings' length and one more)
//   12   how long the stretch is: 244 to 251 give 3,962 to 3,969 bytes,
//        around the longest Line that the writer copies whole into its
//        buffer (3,966); with LISTINGS_REWRITE_FUZZ_LONG_LINES set, 252 gives
//        a Line past the reader's block (65,537 bytes) and 253 one of a
//        mebibyte (1,048,581 bytes); any other value no stretch.
//        The values are looked up, not compared, so that the fuzzer's tracing
//        of comparisons does not lead it to them: a run of 4 KB takes as long
//        as thirty short ones, one of 64 KiB as long as a hundred and fifty,
//        one of a mebibyte as long as fifteen hundred, and the fuzzer keeps
//        such inputs once it finds them. The long ones are for running the
//        seeds that hold them, each once (.ci/run); a fuzzing run without
//        the variable never makes them.
// and the rest is the listings file.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "failure/failure.h"
#include "platform/platform.h"
#include "rewrite/rewrite.h"
#include "tests/fuzz/memory_calls.h"
#include "tests/model.h"
#include "tests/raw_calls.h"

#if defined(_FORTIFY_SOURCE)
#error "AddressSanitizer sees inside the library's copies only without _FORTIFY_SOURCE"
#endif

namespace {

using rawcalls::How;

const std::string previousOutput = "the previous Listings.xml";

struct Result {
  int status = 0;
  const void* address = nullptr;
  std::string className;
  std::string message;
};

// Runs the rewrite over the in-memory calls.
Result runRewrite(const model::Setting& setting, const rawcalls::RawFault& fault, std::size_t alsoInterrupted) {
  memorycalls::start(setting, rawcalls::Planner(fault, alsoInterrupted));
  failure::pendingIOResult = 0;
  Result result;
  try {
    rewrite::rewriteListings();
  } catch (const failure::Raised& raised) {
    result = {1, raised.address, raised.failure->className(), std::string(raised.failure->message())};
  }
  memorycalls::closeWhatIsLeftOpen();
  return result;
}

[[noreturn]] void differ(const char* what, const std::string& detail = "") {
  std::fprintf(stderr, "the run differs from the model: %s %s\n", what, detail.c_str());
  std::abort();
}

// The address of each step's check, found by failing every raw call of a
// run that makes calls in each step: one address per step, a different one
// for each.
const void* addresses[model::stepCount];

// Holds the run of `setting` with `fault` to the model; learns the steps'
// addresses while `learning`.
void check(const model::Setting& setting, const rawcalls::RawFault& fault, std::size_t alsoInterrupted,
           bool learning = false) {
  const rawcalls::Prediction prediction = rawcalls::predict(setting, fault);
  const model::Outcome& expected = prediction.outcome;
  const std::vector<rawcalls::RawCall>& raws = prediction.rawCalls;
  Result result = runRewrite(setting, fault, alsoInterrupted);

  if (memorycalls::misused()) differ("a raw call was misused");
  if (result.status != expected.status) differ("exit status");
  if (result.status != 0) {
    if (result.className != "EInOutError") differ("failure class", result.className);
    if (result.message != model::message(expected.code)) differ("message", result.message);
    const void*& address = addresses[static_cast<int>(expected.step)];
    if (learning && address == nullptr) {
      for (const void* other : addresses) {
        if (other == result.address) differ("two steps report at one address", model::nameOf(expected.step));
      }
      address = result.address;
    }
    if (result.address != address) differ("the reporting step", model::nameOf(expected.step));
  }
  if (memorycalls::output() != expected.output) differ("the bytes of Listings.xml");
  // Up to the fault the raw calls are the model's; without a fault, all of them.
  const auto& log = memorycalls::log();
  std::size_t same = fault.at < raws.size() ? fault.at : raws.size();
  if (fault.at >= raws.size() && log.size() != raws.size()) differ("the number of raw calls");
  if (log.size() < same) differ("the raw calls before the fault");
  for (std::size_t i = 0; i < same; ++i) {
    bool sized = raws[i].raw == rawcalls::Raw::write;
    if (log[i].raw != raws[i].raw || (sized && log[i].size != raws[i].size)) differ("raw call", std::to_string(i));
  }
}

void learnAddresses() {
  const std::string input = "<channel id=1>\n<display-name>a\n<display-name>b\n";
  const model::Setting setting(input, previousOutput, model::Output::character);
  std::size_t calls = rawcalls::rawCallsOf(model::run(setting), setting.output).size();
  for (std::size_t at = 0; at <= calls; ++at) check(setting, {at, How::fails, EIO}, rawcalls::Planner::never, true);
  for (const void* address : addresses) {
    if (address == nullptr) differ("a step that the run of the addresses does not reach");
  }
}

// The listings with the stretch that bytes 10 to 12 of the input choose.
std::string stretched(std::string_view listings, const std::uint8_t* choice) {
  static const auto lengths = [] {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t i = 0; i < 8; ++i) table[244 + i] = 3962 + i;
    if (std::getenv("LISTINGS_REWRITE_FUZZ_LONG_LINES") != nullptr) {
      table[252] = (64 << 10) + 1;
      table[253] = (1 << 20) + 5;
    }
    return table;
  }();
  std::string input(listings);
  std::size_t at = (std::size_t{choice[10]} | std::size_t{choice[11]} << 8) % (input.size() + 1);
  return input.insert(at, lengths[choice[12]], 'x');
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  platform::prepareProcess();  // as the tool's start-up: the signals of a failure are ignored
  learnAddresses();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  constexpr std::size_t header = 13;
  std::uint8_t choice[header] = {};
  for (std::size_t i = 0; i < header && i < size; ++i) choice[i] = data[i];
  std::string_view listings;
  if (size > header) listings = std::string_view(reinterpret_cast<const char*>(data) + header, size - header);
  const std::string input = stretched(listings, choice);

  constexpr How hows[] = {How::fails,         How::interrupted,
                          How::takesPart,     How::takesPartRestFails,
                          How::takesNothing,  How::takesPartRestFailsTakingBackFails};
  constexpr model::Output outputs[] = {model::Output::disk, model::Output::character, model::Output::pipe,
                                       model::Output::unknown};
  std::vector<std::size_t> readSizes = {std::size_t{choice[7]} + 1, std::size_t{choice[8]} + 1,
                                        std::size_t{choice[9]} + 1};
  model::Setting setting(input, previousOutput, outputs[choice[4] % std::size(outputs)], 64 * 1024, readSizes);
  // The places count within the run's raw calls (one past the last: none).
  std::size_t calls = rawcalls::rawCallsOf(model::run(setting), setting.output).size();
  const auto& row = rawcalls::errorTable[choice[3] % std::size(rawcalls::errorTable)];
  rawcalls::RawFault fault{(std::size_t{choice[0]} | std::size_t{choice[1]} << 8) % (calls + 1),
                           hows[choice[2] % std::size(hows)], row.error, choice[3]};
  std::size_t interrupted = std::size_t{choice[5]} | std::size_t{choice[6]} << 8;
  interrupted = interrupted == 0xFFFF ? rawcalls::Planner::never : interrupted % calls;
  check(setting, fault, interrupted);
  return 0;
}
