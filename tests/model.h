// What a run must produce, said as plainly as it can be: the model that the
// fault tests and the fuzz targets hold the tool to. Header-only and free of
// system calls, so that every build of the tests, on every system, shares it.

#pragma once

#include <string>
#include <string_view>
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

/// What a disk file holds of the output `stream` while the run that writes it
/// has not closed it: its whole 128-byte blocks, at most `blocks` of them.
inline std::string wholeBlocks(std::string_view stream, std::size_t blocks = std::string_view::npos) {
  std::size_t whole = stream.size() / 128;
  return std::string(stream.substr(0, 128 * (blocks < whole ? blocks : whole)));
}

}  // namespace model
