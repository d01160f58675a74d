// SPDX-FileCopyrightText: 2026 the listings-rewrite developers
// SPDX-License-Identifier: MIT

// Writes realistic XMLTV listings of a given size to standard output, the
// same bytes for the same arguments on every machine.
//
//   generate-listings SIZE [crlf]
//
// SIZE is in bytes, with an optional suffix k, M or G (powers of 1024). The
// output stops at the first programme that reaches SIZE, then closes the
// document. With "crlf" the lines end in CR LF, otherwise in LF.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// A small, fixed pseudo-random sequence (xorshift64*).
class Random {
 public:
  // Each step alters only state_, and the multiplication shapes only the result. A state of 0
  // would stay 0 for good, so the seed must not be 0; from another seed these steps never reach 0.
  std::uint64_t next() {
    state_ ^= state_ >> 12;
    state_ ^= state_ << 25;
    state_ ^= state_ >> 27;
    return state_ * 0x2545F4914F6CDD1DULL;
  }
  // Gives 0 to n - 1. An n of 0 would divide by zero.
  std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }
  template <std::size_t N>
  const char* pick(const char* const (&words)[N]) {
    return words[below(N)];
  }

 private:
  std::uint64_t state_ = 0x9E3779B97F4A7C15ULL;
};

// These go into the XML unescaped, so a word added here must not hold & or <.
const char* const words[] = {
    "the",    "news",     "weather", "and",      "of",        "a",        "in",      "match",   "live",
    "from",   "studio",   "report",  "Zürich",   "café",      "naïve",    "São",     "Paulo",   "Ελλάδα",
    "Москва", "東京",     "series",  "episode",  "final",     "championship", "documentary", "nature",
    "wildlife", "history", "cooking", "travel",  "drama",     "comedy",   "crime",   "detective", "mystery",
    "season", "premiere", "Fußball", "Bundesliga", "über",    "Ærø",      "þing",    "interview", "guests",
};
const char* const categories[] = {"News", "Sports", "Movie", "Series", "Documentary", "Children",
                                  "Music", "Comedy", "Drama", "Nature", "Talk", "Weather"};
const char* const languages[] = {"en", "de", "fr", "es", "it", "nl"};

// Both bounds are included: with 1 and 3, below(3) gives 0 to 2, so the count is 1 to 3. maxWords
// must not be less than minWords, as the unsigned difference would wrap.
std::string sentence(Random& random, std::size_t minWords, std::size_t maxWords) {
  std::size_t count = minWords + random.below(maxWords - minWords + 1);
  std::string text;
  for (std::size_t i = 0; i < count; ++i) {
    if (i != 0) text += ' ';
    text += random.pick(words);
  }
  // Only an ASCII letter is raised. A text that begins with "über" stays as it is, because the
  // first byte of its UTF-8 form lies outside a to z.
  if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 'a' + 'A');
  return text;
}

std::string timestamp(std::uint64_t minutes) {
  std::uint64_t day = 13 + minutes / (24 * 60) % 28, hour = minutes / 60 % 24, minute = minutes % 60;
  char text[32];
  // The casts match %llu on platforms where std::uint64_t is another type than unsigned long long.
  // Minute 90 gives hour 01 and minute 30, and the seconds are fixed at 00.
  std::snprintf(text, sizeof text, "202612%02llu%02llu%02llu00 +0000", static_cast<unsigned long long>(day),
                static_cast<unsigned long long>(hour), static_cast<unsigned long long>(minute));
  return text;
}

// strtoull leaves `end` at the first character after the digits, which picks the shift: "64k"
// gives 64 << 10 = 65536. Another suffix is ignored. Text without digits gives 0, for which main
// writes the channels but no programme.
std::uint64_t parseSize(const char* text) {
  char* end = nullptr;
  std::uint64_t size = std::strtoull(text, &end, 10);
  switch (*end) {
    case 'k': return size << 10;
    case 'M': return size << 20;
    case 'G': return size << 30;
    default: return size;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s SIZE [crlf]\n", argv[0]);
    return 2;
  }
  const std::uint64_t target = parseSize(argv[1]);
  const char* eol = argc > 2 && std::strcmp(argv[2], "crlf") == 0 ? "\r\n" : "\n";
  std::uint64_t written = 0;
  // All output has to pass through here, since `written`, line ends included, decides when the
  // programmes stop.
  auto line = [&](const std::string& text) {
    std::fputs(text.c_str(), stdout);
    std::fputs(eol, stdout);
    written += text.size() + std::strlen(eol);
  };

  // One sequence serves the whole document, so a draw added or dropped anywhere changes what is
  // generated after it.
  Random random;
  line("<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
  line("<!DOCTYPE tv SYSTEM \"xmltv.dtd\">");
  line("<tv source-info-name=\"Generated Listings\" generator-info-name=\"generate-listings\">");
  const std::size_t channels = 200;
  for (std::size_t c = 0; c < channels; ++c) {
    std::string id = "ch" + std::to_string(c) + ".example.tv";
    line("  <channel id=\"" + id + "\">");
    line("    <display-name>" + std::to_string(c + 1) + " " + random.pick(words) + "</display-name>");
    line("    <display-name>" + sentence(random, 1, 3) + "</display-name>");
    if (random.below(2) == 0) {
      line("    <display-name lang=\"" + std::string(random.pick(languages)) + "\">" + sentence(random, 1, 2) +
           " HD</display-name>");
    }
    line("    <icon src=\"http://example.tv/icons/" + std::to_string(c) + ".png\" />");
    line("  </channel>");
  }
  // The size is tested only between programmes, so the last one is whole and the output may run
  // past the target.
  for (std::uint64_t p = 0; written < target; ++p) {
    std::size_t c = p % channels;
    // Programmes go round the channels, one half-hour slot per round. With 200 channels, p = 401
    // falls on channel 1 in the third round and starts at minute 60. The division must come before
    // the multiplication to keep a round in one slot.
    std::uint64_t start = p / channels * 30;
    // Drawn once, so that title, sub-title and description of a programme agree.
    std::string lang = random.pick(languages);
    line("  <programme start=\"" + timestamp(start) + "\" stop=\"" + timestamp(start + 30) + "\" channel=\"ch" +
         std::to_string(c) + ".example.tv\">");
    line("    <title lang=\"" + lang + "\">" + sentence(random, 1, 5) + "</title>");
    if (random.below(3) == 0) line("    <sub-title lang=\"" + lang + "\">" + sentence(random, 2, 6) + "</sub-title>");
    line("    <desc lang=\"" + lang + "\">" + sentence(random, 10, 60) + ".</desc>");
    if (random.below(2) == 0) {
      line("    <credits>");
      // One to four actors; the count is drawn once, when the loop starts.
      for (std::size_t i = random.below(4) + 1; i > 0; --i) {
        line("      <actor>" + sentence(random, 2, 2) + "</actor>");
      }
      line("    </credits>");
    }
    line("    <category lang=\"en\">" + std::string(random.pick(categories)) + "</category>");
    if (random.below(2) == 0) {
      // In xmltv_ns the numbers count from 0 and the part after the second dot may be empty, so
      // "3.7." is season 4, episode 8.
      line("    <episode-num system=\"xmltv_ns\">" + std::to_string(random.below(20)) + "." +
           std::to_string(random.below(30)) + ".</episode-num>");
    }
    line("  </programme>");
  }
  line("</tv>");
  // Output still buffered is written here, so that its failure can show in the exit status.
  return std::fflush(stdout) == 0 ? 0 : 1;
}
