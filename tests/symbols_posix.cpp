// Addresses looked up with the build's nm and addr2line, and PE headers read
// for their image base.

#include "tests/symbols.h"

#include <cstdint>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

#include <unistd.h>

#include "tests/support.h"

namespace symbols {
namespace {

unsigned long long littleEndian(const std::string& bytes, std::size_t at, int size) {
  if (at + static_cast<std::size_t>(size) > bytes.size()) throw std::runtime_error("a PE header past the file's end");
  unsigned long long value = 0;
  for (int i = size - 1; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
  return value;
}

// The image base that a PE file's optional header asks for: 4 bytes at 28 in
// a PE32 header, 8 bytes at 24 in a PE32+ one.
unsigned long long imageBase(const std::string& image) {
  std::size_t pe = static_cast<std::size_t>(littleEndian(image, 0x3C, 4));
  if (image.compare(pe, 4, std::string("PE\0\0", 4)) != 0) throw std::runtime_error("no PE signature");
  std::size_t optional = pe + 24;
  switch (littleEndian(image, optional, 2)) {
    case 0x10B: return littleEndian(image, optional + 28, 4);
    case 0x20B: return littleEndian(image, optional + 24, 8);
    default: throw std::runtime_error("an optional header neither PE32 nor PE32+");
  }
}

std::string trimmed(const std::string& text) {
  const char* blanks = " \t\r\n";
  std::size_t first = text.find_first_not_of(blanks);
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

}  // namespace

unsigned long long linkedAddress(const std::string& program, const std::string& digits) {
  std::string image = testsupport::readFile(program);
  unsigned long long offset = std::stoull(digits, nullptr, 16);
  if (image.compare(0, 4, "\x7F" "ELF") == 0) return offset;
  if (image.compare(0, 2, "MZ") == 0) return imageBase(image) + offset;
  throw std::runtime_error(program + " is neither an ELF nor a PE file");
}

std::string functionAt(const Binutils& tools, const std::string& program, unsigned long long address,
                       unsigned long long* start) {
  testsupport::TempDir here;
  auto listed = testsupport::runProgram({tools.nm, "-C", "-S", "--defined-only", program}, here.path());
  if (listed.status != 0) throw std::runtime_error(tools.nm + " failed on " + program + ": " + listed.err);
  // Lines "address [size] type name". ELF symbols carry their size; where
  // none does (a PE file), the function is the nearest one before.
  struct Symbol {
    unsigned long long start;
    bool sized;
    unsigned long long size;
    std::string name;
  };
  std::vector<Symbol> functions;
  std::istringstream lines(listed.out);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::string start, second, third;
    if (!(fields >> start >> second >> third)) continue;
    Symbol symbol{std::stoull(start, nullptr, 16), false, 0, ""};
    std::string type = second;
    if (second.size() > 1) {  // a size, then the type
      symbol.sized = true;
      symbol.size = std::stoull(second, nullptr, 16);
      type = third;
      fields >> std::ws;
      std::getline(fields, symbol.name);
    } else {
      std::getline(fields, symbol.name);
      symbol.name = third + symbol.name;
    }
    // Functions; not the symbols of sections (".text"), which a PE file
    // lists at the start of each object's code.
    if ((type != "t" && type != "T") || symbol.name.rfind(".", 0) == 0) continue;
    functions.push_back(symbol);
  }
  if (functions.empty()) throw std::runtime_error(tools.nm + " lists no function in " + program);
  bool anySized = false;
  for (const Symbol& symbol : functions) anySized = anySized || symbol.sized;
  const Symbol* holder = nullptr;
  for (const Symbol& symbol : functions) {
    if (symbol.start > address) continue;
    if (anySized ? symbol.sized && address - symbol.start < symbol.size
                 : holder == nullptr || symbol.start > holder->start) {
      holder = &symbol;
    }
  }
  if (holder == nullptr) return "";
  if (start != nullptr) *start = holder->start;
  std::string name = holder->name;
  const std::string cold = " [clone .cold]";
  if (name.size() > cold.size() && name.compare(name.size() - cold.size(), cold.size(), cold) == 0) {
    name.erase(name.size() - cold.size());
  }
  return name;
}

std::string callLineAt(const Binutils& tools, const std::string& program, unsigned long long address) {
  testsupport::TempDir here;
  std::ostringstream hex;
  hex << std::hex << "0x" << address - 1;  // the last byte of the call
  auto found = testsupport::runProgram({tools.addr2line, "-e", program, hex.str()}, here.path());
  if (found.status != 0) throw std::runtime_error(tools.addr2line + " failed on " + program + ": " + found.err);
  std::string line = trimmed(found.out);
  // "file:line", or with " (discriminator N)" after it; without line
  // information "??:0", "??:?" or ":?".
  line = line.substr(0, line.find(' '));
  std::size_t colon = line.rfind(':');
  if (colon == std::string::npos || colon == 0 || line.compare(0, 2, "??") == 0) return "";
  std::string number = line.substr(colon + 1);
  if (number.empty() || number == "0" || number.find_first_not_of("0123456789") != std::string::npos) return "";
  return line;
}

SourceLines sourceLines(const std::string& file, int line) {
  std::ifstream in(file);
  if (!in) throw std::runtime_error("cannot read " + file);
  std::vector<std::string> text;
  for (std::string each; std::getline(in, each);) text.push_back(trimmed(each));
  SourceLines found;
  if (line < 1 || static_cast<std::size_t>(line) > text.size()) return found;
  found.line = text[static_cast<std::size_t>(line) - 1];
  int kept = 0;
  for (int at = line - 2; at >= 0 && kept < 2; --at) {
    const std::string& before = text[static_cast<std::size_t>(at)];
    if (before.empty() || before.rfind("//", 0) == 0) continue;
    found.before[kept++] = before;
  }
  return found;
}

namespace {

// The check after each step, in the order of model::Step: the return point
// of its call, in rewrite/rewrite.cpp. Two places write a Line: one for a
// Line without the display-name marker, one for a display-name Line whose
// previous Line has no channel marker.
constexpr const char* loop = "rewrite::rewriteListings()";
constexpr const char* rewriteSource = "rewrite/rewrite.cpp";
const Place checkPlaces[model::stepCount] = {
    {loop, rewriteSource, "ioCheck();", {"input.open();", ""}},
    {loop, rewriteSource, "ioCheck();", {"output.create();", ""}},
    {loop, rewriteSource, "ioCheck();", {"linefile::Line line = input.readLine();", ""}},
    {loop, rewriteSource, "ioCheck();", {"output.writeLine(line);", "if (!markers.displayName) {"}},
    {loop, rewriteSource, "ioCheck();", {"output.writeLine(line);", "} else if (!previousHasChannel) {"}},
    {loop, rewriteSource, "ioCheck();", {"end = input.atEnd();", ""}},
    {loop, rewriteSource, "ioCheck();", {"input.close();", ""}},
    {loop, rewriteSource, "ioCheck();", {"output.close();", ""}},
};

}  // namespace

const Place& checkPlace(model::Step step) { return checkPlaces[static_cast<int>(step)]; }

const Place lineGrowth = {"linefile::LineReader::growLine(", "linefile/line_reader.cpp",
                          "line_ = static_cast<char*>(failure::resizeBlock(line_, needed));", {"", ""}};

std::string misplaced(const Binutils& tools, const std::string& program, const std::string& digits,
                      const Place& place) {
  unsigned long long address = linkedAddress(program, digits);
  unsigned long long start = 0;
  std::string function = functionAt(tools, program, address, &start);
  if (function.rfind(place.function, 0) != 0) return "the function " + (function.empty() ? "(none)" : function);
  std::string call = callLineAt(tools, program, address);
  if (call.empty()) {
    // No line for the address: right only where the build has no line
    // information for the function at all.
    std::string first = callLineAt(tools, program, start + 1);
    return first.empty() ? "" : "no line, where the function's first instruction has " + first;
  }
  std::size_t colon = call.rfind(':');
  std::string file = call.substr(0, colon);
  const std::string wanted = place.file;
  if (file.size() < wanted.size() || file.compare(file.size() - wanted.size(), wanted.size(), wanted) != 0) {
    return "the line " + call;
  }
  SourceLines lines = sourceLines(std::string(LISTINGS_REWRITE_SOURCE_DIR) + "/" + wanted, std::stoi(call.substr(colon + 1)));
  bool same = lines.line == place.line;
  for (int i = 0; i < 2; ++i) same = same && (place.before[i][0] == '\0' || lines.before[i] == place.before[i]);
  if (!same) return "the line " + call + ": " + lines.line + " (after " + lines.before[0] + ")";
  return "";
}

std::string thisProgram() {
  char path[4096];
  ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) throw std::runtime_error("/proc/self/exe cannot be read");
  return std::string(path, static_cast<std::size_t>(length));
}

}  // namespace symbols
