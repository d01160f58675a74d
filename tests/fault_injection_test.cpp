// SPDX-FileCopyrightText: 2026 the listings-rewrite developers
// SPDX-License-Identifier: MIT

// Every raw system call of a run, made to misbehave in turn: the first run
// has its first call fail, the next its second, and so on until a run meets
// no fault. The model of the run (tests/model.h), through the raw calls each
// platform call makes (tests/raw_calls.h), says what each run must produce:
// the exit status, the report (the failing step's address and the message),
// and the bytes of "Listings.xml", or of the device it leads to. Also the
// table of error numbers, row by row through the platform layer, and the
// model itself, held to runs spelt out by hand.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include <unistd.h>

#include "failure/failure.h"
#include "platform/platform.h"
#include "tests/fault_runs.h"
#include "tests/model.h"
#include "tests/raw_calls.h"
#include "tests/support.h"
#include "tests/system_calls.h"

namespace {

using rawcalls::How;
using testsupport::escaped;
using testsupport::readFile;

const std::string previousOutput = "the previous Listings.xml";

// Listings whose channels each lose a long first display name, so that the
// input takes three reads while the output stays a few dozen blocks: the
// first read ends inside a Line, the second right after an LF (so the third
// read is made by the question whether the input is at its end).
std::string listingsOverThreeReads() {
  constexpr std::size_t read = 64 * 1024;
  std::string in = "<?xml version=\"1.0\"?>\r\n<tv>\r\n";
  int c = 0;
  auto addChannel = [&] {
    std::string id = "c" + std::to_string(c) + ".example.tv";
    in += "  <channel id=\"" + id + "\">\n    <display-name>" + std::string(2500 + c * 37 % 300, 'n') +
          "</display-name>\r\n    <display-name>Channel " + std::to_string(c) + "</display-name>\n  </channel>\n";
    ++c;
  };
  while (in.size() < 2 * read - 3000) addChannel();
  std::string comment = "<!-- ";
  in += comment + std::string(2 * read - in.size() - comment.size() - 5, 'x') + " -->\n";
  while (c < 52) addChannel();
  return in + "</tv>\r\n";
}

// Lines of the lengths that put a Line's end at a block's end, or its CR
// last in a block, kept Lines with and without a display name, and a last
// Line without LF; for a character device, which gets each Line at its end.
// Lines of 254, 255, 382 and 383 bytes put their CR or LF in their second or
// third block, so that a block failing in turn meets the Line's bytes alone,
// its CR LF, or its CR alone with the LF left for the next block.
std::string linesAtBlockEnds() {
  std::string in = "<channel id=\"a\">\n<display-name>dropped</display-name>\n";
  for (std::size_t length : {126, 127, 128, 129, 254, 255, 256, 300, 382, 383}) {
    in += std::string(length, 'p') + "\n";
  }
  for (std::size_t length : {127, 128, 255, 300, 382}) {
    in += "<display-name>" + std::string(length - 14, 'd') + "\r\n";
  }
  return in + "</tv>";
}

// Lines far past the reader's block of 64 KiB and the writer's buffer of
// 4 KiB: a first display name of 70,000 bytes, dropped, which the reader
// puts together from two blocks; a display name of 4,000 bytes, kept, which
// the writer cannot copy whole into its buffer; and a Line of a mebibyte,
// read from seventeen blocks and written in 8,192.
std::string longLines() {
  return "<channel id=\"long\">\n<display-name>" + std::string(70000, 'd') + "\r\n<display-name>" +
         std::string(4000, 'n') + "\n" + std::string(1 << 20, 'm') + "\r\n</channel>\n";
}

struct Fixture {
  const char* what;
  std::string input;
  model::Output output;  // a disk file, or /dev/null
  bool everyCall;        // each call made to misbehave; otherwise those of sampledCalls
};

const std::vector<Fixture>& fixtures() {
  static const std::vector<Fixture> all = {
      {"listings over three reads, to a disk file", listingsOverThreeReads(), model::Output::disk, true},
      {"Lines ending at block ends, to /dev/null", linesAtBlockEnds(), model::Output::character, true},
      {"Lines of 70,000, 4,000 and 1,048,576 bytes, to a disk file", longLines(), model::Output::disk, false},
  };
  return all;
}

// The calls of a run made to misbehave in turn where not each one is: every
// call but a write, and of each stretch of writes one after another the
// first four, the last four and every 1024th, so that a fault meets a long
// Line's writes at its start, in its middle and at its end. (Each of the
// 8,192 writes of a mebibyte in turn would take longer than the rest of the
// suite together.) One past the last call: none misbehaves.
std::vector<std::size_t> sampledCalls(const std::vector<rawcalls::RawCall>& raws) {
  std::vector<std::size_t> chosen;
  for (std::size_t first = 0; first < raws.size();) {
    if (raws[first].raw != rawcalls::Raw::write) {
      chosen.push_back(first++);
      continue;
    }
    std::size_t end = first;
    while (end < raws.size() && raws[end].raw == rawcalls::Raw::write) ++end;
    for (std::size_t at = first; at < end; ++at) {
      if (at - first < 4 || end - at <= 4 || (at - first) % 1024 == 0) chosen.push_back(at);
    }
    first = end;
  }
  chosen.push_back(raws.size());
  return chosen;
}

std::string describe(rawcalls::Raw raw, std::size_t size) {
  return rawcalls::nameOf(raw) + (raw == rawcalls::Raw::write ? "(" + std::to_string(size) + ")" : std::string());
}

class FaultInjection : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { addresses = faultruns::stepAddresses(); }

  void SetUp() override {
    std::set<std::string> distinct(addresses.begin(), addresses.end());
    ASSERT_TRUE(distinct.size() == model::stepCount && !distinct.count(""))
        << "each step's check needs an address of its own (FailedRun.EachCheckHasItsOwnAddress)";
  }

  // Runs the fixture with `plan` and holds the run to what the model says.
  void check(const Fixture& fixture, const faultruns::Plan& plan, const std::string& what) {
    model::Setting setting{fixture.input, previousOutput, fixture.output};
    const rawcalls::Prediction prediction = rawcalls::predict(setting, plan.fault);
    const model::Outcome& expected = prediction.outcome;
    const std::vector<rawcalls::RawCall>& raws = prediction.rawCalls;

    testsupport::TempDir dir;
    testsupport::writeFile(dir / testsupport::input, fixture.input);
    if (fixture.output == model::Output::disk) {
      testsupport::writeFile(dir / testsupport::output, previousOutput);
    } else {
      ASSERT_EQ(::symlink("/dev/null", (dir / testsupport::output).c_str()), 0);
    }
    faultruns::Outcome outcome = faultruns::runWithPlan(dir, plan);

    std::string where = std::string(fixture.what) + ", " + what;
    if (plan.fault.at < raws.size()) {
      const auto& raw = raws[plan.fault.at];
      where += " (" + describe(raw.raw, raw.size) + ", " + model::nameOf(expected.calls[raw.call].step) + ")";
    }
    EXPECT_EQ(outcome.status, expected.status) << where;
    std::string report;
    if (expected.status != 0) {
      report = "Exception EInOutError in module unit_tests at " + addresses[static_cast<int>(expected.step)] +
               ".\r\n" + model::message(expected.code) + ".\r\n\r\n";
    }
    EXPECT_EQ(escaped(outcome.err), escaped(report))
        << where << ": the report of " << model::nameOf(expected.step) << " expected";
    std::string got = fixture.output == model::Output::disk ? readFile(dir / testsupport::output)
                                                            : faultruns::bytesWritten();
    EXPECT_TRUE(got == expected.output) << where << ": Listings.xml holds " << got.size() << " bytes, not "
                                        << expected.output.size();
    EXPECT_TRUE(readFile(dir / testsupport::input) == fixture.input) << where;

    // Up to the fault, the raw calls are the model's; a run that meets no
    // fault makes exactly the model's.
    auto logged = faultruns::loggedCalls();
    std::size_t before = plan.fault.at < raws.size() ? plan.fault.at : logged.size();
    std::string made, modelled;
    for (std::size_t i = 0; i < before && i < logged.size(); ++i) made += describe(logged[i].raw, logged[i].size) + " ";
    for (std::size_t i = 0; i < before && i < raws.size(); ++i) modelled += describe(raws[i].raw, raws[i].size) + " ";
    EXPECT_EQ(made, modelled) << where;
  }

  // Makes every raw call of each fixture's run misbehave in turn (of the
  // long Lines, those of sampledCalls, and only where `longLines`), until a
  // run meets no fault.
  void misbehaveInTurn(How how, int error, const char* what, bool longLines, bool twice = false) {
    for (const auto& fixture : fixtures()) {
      if (!fixture.everyCall && !longLines) continue;
      model::Setting setting{fixture.input, previousOutput, fixture.output};
      std::vector<rawcalls::RawCall> raws = rawcalls::rawCallsOf(model::run(setting), fixture.output);
      std::vector<std::size_t> calls = sampledCalls(raws);
      if (fixture.everyCall) {
        calls.resize(raws.size() + 1);
        for (std::size_t at = 0; at < calls.size(); ++at) calls[at] = at;
      }
      for (std::size_t at : calls) {
        faultruns::Plan plan{{at, how, error, at * 37}, twice ? at + 1 : faultruns::never};
        check(fixture, plan, "call " + std::to_string(at) + " " + what);
        if (HasFailure()) return;
      }
    }
  }

  static std::array<std::string, model::stepCount> addresses;
};

std::array<std::string, model::stepCount> FaultInjection::addresses;

TEST_F(FaultInjection, EveryCallFailingInTurn) {
  // The first fixture makes calls in every step, and reads both for a Line
  // and for the question whether the input is at its end.
  std::set<model::Step> steps;
  std::multiset<model::Step> reads;
  for (const auto& call : model::run({fixtures()[0].input, previousOutput}).calls) {
    steps.insert(call.step);
    if (call.call == model::Call::read) reads.insert(call.step);
  }
  ASSERT_EQ(steps.size(), std::size_t{model::stepCount});
  ASSERT_EQ(reads.count(model::Step::readLine), 2u);
  ASSERT_EQ(reads.count(model::Step::atEnd), 2u);

  // The long Lines with one error number: the others take the same paths.
  misbehaveInTurn(How::fails, EIO, "failing with EIO", true);
  misbehaveInTurn(How::fails, ENOSPC, "failing with ENOSPC", false);
  misbehaveInTurn(How::fails, EROFS, "failing with EROFS", false);
}

// The model says an interrupted call changes nothing: each run must end with
// status 0 and the whole output, and a report fails the test.
TEST_F(FaultInjection, InterruptedCallsChangeNothing) {
  misbehaveInTurn(How::interrupted, 0, "interrupted", true);
  misbehaveInTurn(How::interrupted, 0, "interrupted twice", false, true);
}

// A write taken in part is completed; when the rest fails, a disk file keeps
// none of that block and the failure is reported; a write that takes nothing
// is a full device.
TEST_F(FaultInjection, WritesTakenInPart) {
  misbehaveInTurn(How::takesPart, 0, "taken in part", false);
  misbehaveInTurn(How::takesPartRestFails, ENOSPC, "taken in part, the rest failing with ENOSPC", true);
  misbehaveInTurn(How::takesNothing, 0, "taking nothing", false);
}

// When the rest of a write fails, the part that got in is taken back out of
// the file. Each call of that, interrupted, changes nothing; one that fails
// changes nothing of the report, but leaves the part in the file, unless it
// is the last, which only sets the position back.
TEST_F(FaultInjection, TakingBackThePartOfAFailedWrite) {
  const Fixture& fixture = fixtures()[0];
  model::Setting setting{fixture.input, previousOutput, fixture.output};
  auto raws = rawcalls::rawCallsOf(model::run(setting), fixture.output);
  std::size_t at = 0;
  for (int writes = 0; writes < 5; ++at) writes += raws[at].raw == rawcalls::Raw::write;
  --at;  // the fifth write
  // After the part: the rest (failing), then the calls of taking it back.
  for (std::size_t later = 1; later <= 5; ++later) {
    faultruns::Plan plan{{at, How::takesPartRestFails, ENOSPC, 50}, at + later};
    check(fixture, plan, "the fifth write taken in part, call " + std::to_string(at + later) + " interrupted");
  }
  for (std::size_t call = 0; call < std::size(rawcalls::takingBack); ++call) {
    faultruns::Plan plan{{at, How::takesPartRestFailsTakingBackFails, ENOSPC, call}};
    check(fixture, plan,
          "the fifth write taken in part, call " + std::to_string(call) + " of taking it back failing too");
  }
}

int injectedError;
int failingOpen(const char*, int, ...) {
  errno = injectedError;
  return -1;
}
ssize_t failingRead(int, void*, size_t) {
  errno = injectedError;
  return -1;
}

// Every row of the table of error numbers, through the platform layer's
// opens and reads, and the message each code is reported with.
TEST(ErrorNumbers, EachRowThroughThePlatformLayer) {
  testsupport::ScopedSystemCall open("open", &failingOpen);
  testsupport::ScopedSystemCall read("read", &failingRead);
  for (const auto& row : rawcalls::errorTable) {
    injectedError = row.error;
    std::string what = std::string("errno ") + std::to_string(row.error) + " (" + std::strerror(row.error) + ")";
    platform::Handle handle = platform::noHandle;
    EXPECT_EQ(platform::openForReading("xmltvListings.xml", handle), row.code) << what;
    // Creating, ENOENT can only mean a missing directory.
    EXPECT_EQ(platform::createForWriting("Listings.xml", handle), row.error == ENOENT ? 3 : row.code) << what;
    EXPECT_EQ(handle, platform::noHandle) << what;
    char buffer[16];
    std::size_t count = 0;
    EXPECT_EQ(platform::readBlock(3, buffer, sizeof buffer, count), row.code) << what;
    EXPECT_EQ(failure::EInOutError(row.code).message(), row.message) << what;
    EXPECT_EQ(model::message(row.code), row.message) << what;
  }
}

// The model itself, held to runs spelt out by hand.
TEST(RunModel, AgreesWithTheExamples) {
  EXPECT_EQ(model::rewritten(""), "\r\n");
  EXPECT_EQ(model::rewritten("a\n\n"), "a\r\n\r\n");
  EXPECT_EQ(model::rewritten("<channel id=1>\n<display-name>a\r\n<display-name>b"), "<channel id=1>\r\n<display-name>b\r\n");

  using model::Call;
  using model::Step;
  auto calls = [](const model::Outcome& outcome) {
    std::string text;
    for (const auto& c : outcome.calls) {
      text += std::to_string(static_cast<int>(c.call)) + "/" + std::to_string(static_cast<int>(c.step)) + "/" +
              std::to_string(c.size) + " ";
    }
    return text;
  };
  // "x" LF to a disk file: read in readLine, the end read by atEnd, the 3
  // bytes written at close.
  model::Setting setting{"x\n", "old"};
  model::Outcome run = model::run(setting);
  EXPECT_EQ(calls(run), "0/0/0 1/1/0 2/1/0 3/2/0 3/5/0 5/6/0 4/7/3 6/7/0 ");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output, "x\r\n");
  // The write at close failing: status 1 at closing the output, nothing written.
  run = model::run(setting, model::Failure{6, 112});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.step, Step::closeOutput);
  EXPECT_EQ(run.code, 112);
  EXPECT_EQ(run.output, "");
  // Creating failing: the old bytes stay. The type unknown: truncated, 105.
  run = model::run(setting, model::Failure{1, 5});
  EXPECT_EQ(run.step, Step::createOutput);
  EXPECT_EQ(run.output, "old");
  run = model::run(setting, model::Failure{2, 31});
  EXPECT_EQ(run.code, 105);
  EXPECT_EQ(run.output, "");
  // A Line of 128 bytes to a character device whose first write fails: the
  // CR LF still goes out at the line end; of 127 bytes, nothing follows.
  std::string line128 = std::string(128, 'a') + "\n", line127 = std::string(127, 'a') + "\n";
  run = model::run({line128, "", model::Output::character}, model::Failure{4, 112, 10});
  EXPECT_EQ(run.step, Step::writeLine);
  EXPECT_EQ(run.output, std::string(10, 'a') + "\r\n");
  run = model::run({line127, "", model::Output::character}, model::Failure{4, 112});
  EXPECT_EQ(run.output, "");
  // A Line of 254 bytes to a character device whose second write fails: that
  // block held the Line's last bytes and its CR LF, so only the first block
  // reaches the device and no write follows.
  run = model::run({std::string(254, 'a') + "\n", "", model::Output::character}, model::Failure{5, 112});
  EXPECT_EQ(calls(run), "0/0/0 1/1/0 2/1/0 3/2/0 4/3/128 4/3/128 ");
  EXPECT_EQ(run.step, Step::writeLine);
  EXPECT_EQ(run.output, std::string(128, 'a'));
  // A display name of 382 bytes to a character device whose second write
  // fails: that block held only the Line's bytes, so the rest of them is
  // not taken and the CR LF goes out on its own.
  std::string name382 = "<display-name>" + std::string(368, 'd') + "\n";
  run = model::run({name382, "", model::Output::character}, model::Failure{5, 112});
  EXPECT_EQ(calls(run), "0/0/0 1/1/0 2/1/0 3/2/0 4/4/128 4/4/128 4/4/2 ");
  EXPECT_EQ(run.step, Step::writeDisplayName);
  EXPECT_EQ(run.output, "<display-name>" + std::string(114, 'd') + "\r\n");
  // Taking the part of a failed write back out of a disk file fails: it stays.
  run = model::run({line128, "old"}, model::Failure{4, 112, 10, true});
  EXPECT_EQ(run.output, std::string(10, 'a'));
  // A read failing in a Line: the Line's end is still sought, with a read of its own.
  run = model::run({"ab\ncd\n", "", model::Output::disk, 64 * 1024, {4}}, model::Failure{4, 23});
  EXPECT_EQ(calls(run), "0/0/0 1/1/0 2/1/0 3/2/0 3/2/0 3/2/0 ");
  EXPECT_EQ(run.step, Step::readLine);
}

}  // namespace
