// SPDX-FileCopyrightText: 2026 the listings-rewrite developers
// SPDX-License-Identifier: MIT

// The places of a program, asked of tests/report_places.py, and reports'
// digits held to them.

#include "tests/symbols.h"

#include <map>
#include <mutex>
#include <sstream>
#include <stdexcept>

#include "tests/support.h"

namespace symbols {
namespace {

// The check after each step, in the order of model::Step.
constexpr Place checkPlaces[model::stepCount] = {
    "check-open-input",  "check-create-output",      "check-read-line",   "check-write-line",
    "check-write-display-name", "check-at-end", "check-close-input", "check-close-output",
};

// Every place of `program`, by name, from one run of the script.
std::map<std::string, std::vector<ReturnPoint>> lookUp(const Binutils& tools, const std::string& program) {
  testsupport::TempDir here;
  const std::string source = LISTINGS_REWRITE_SOURCE_DIR;
  auto found = testsupport::runProgram({LISTINGS_REWRITE_PYTHON, source + "/tests/report_places.py", "--objdump",
                                        tools.objdump, "--addr2line", tools.addr2line, "--source", source, program},
                                       here.path());
  if (found.status != 0) {
    throw std::runtime_error("tests/report_places.py failed on " + program + ": " + found.err + found.out);
  }
  std::map<std::string, std::vector<ReturnPoint>> places;
  std::istringstream lines(found.out);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::string name, address;
    ReturnPoint point;
    // A line holds the place's name, the digits, the address and the source line, split by blanks,
    // then the function. From "startup 00001A2B 140001A2B a.cpp:7 void f(int)" the digits are
    // 00001A2B and the line a.cpp:7. A line short of these four fields, an empty one included,
    // throws.
    if (!(fields >> name >> point.digits >> address >> point.line)) {
      throw std::runtime_error("tests/report_places.py wrote " + line);
    }
    point.address = std::stoull(address, nullptr, 16);
    // The function is the rest of the line, since a signature can hold blanks; with nothing left
    // it stays empty.
    fields >> std::ws;
    std::getline(fields, point.function);
    // A name that comes again adds to its list, so no stored list is empty.
    places[name].push_back(point);
  }
  return places;
}

}  // namespace

// The step's number is the index, unchecked, so checkPlaces must follow any change to model::Step.
Place checkPlace(model::Step step) { return checkPlaces[static_cast<int>(step)]; }

// The lock is held while the script runs, so threads that ask at once wait for one lookup. The
// program's path alone is the key: the tools matter only to the call that does the lookup.
std::vector<ReturnPoint> returnPoints(const Binutils& tools, const std::string& program, Place place) {
  static std::mutex lock;
  static std::map<std::string, std::map<std::string, std::vector<ReturnPoint>>> known;
  std::lock_guard<std::mutex> held(lock);
  auto at = known.find(program);
  // When lookUp throws, nothing is stored, and the next call runs the script again.
  if (at == known.end()) at = known.emplace(program, lookUp(tools, program)).first;
  auto points = at->second.find(place);
  if (points == at->second.end()) throw std::runtime_error(std::string("no place ") + place + " in " + program);
  return points->second;
}

std::string misplaced(const Binutils& tools, const std::string& program, const std::string& digits, Place place) {
  std::vector<ReturnPoint> points = returnPoints(tools, program, place);
  std::string wanted;
  for (const ReturnPoint& point : points) {
    // Compared as text, so letter case and leading zeros count: 1A2B does not match 00001A2B.
    if (digits == point.digits) return "";
    wanted += (wanted.empty() ? "" : " or ") + point.digits + " (after the call on " + point.line + " in " +
              point.function + ")";
  }
  return std::string("the digits ") + digits + " name no return point of " + place + ", which is at " + wanted;
}

}  // namespace symbols
