// SPDX-FileCopyrightText: 2026 the listings-rewrite developers
// SPDX-License-Identifier: MIT

// Micro-benchmarks of the pieces of a run: reading Lines, finding the
// markers, writing Lines. Throughput is in bytes of input.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include <unistd.h>

#include "linefile/line_reader.h"
#include "linefile/line_writer.h"
#include "linefile/vector_scan.h"
#include "rewrite/markers.h"

namespace {

// Whole groups of five Lines are added until the text holds at least 8 MiB, so it always ends in
// CR LF, as forEachLine needs.
std::string sampleListing() {
  const char* lines[] = {
      "  <programme start=\"20261213060000 +0000\" stop=\"20261213063000 +0000\" channel=\"ch1.example.tv\">",
      "    <title lang=\"en\">Morning news from the studio</title>",
      "    <desc lang=\"en\">The news and weather of the day, live from the studio, with a report from Zürich "
      "and an interview with guests.</desc>",
      "    <category lang=\"en\">News</category>",
      "  </programme>",
  };
  std::string text;
  while (text.size() < (8u << 20)) {
    for (const char* line : lines) text += std::string(line) + "\r\n";
  }
  return text;
}

// Built at the first call and kept until the process ends, so views of it stay valid and the
// benchmarks share the same bytes.
const std::string& sample() {
  static const std::string text = sampleListing();
  return text;
}

// Calls `use` with each Line of `text`, whose lines end in CR LF.
template <typename Use>
void forEachLine(std::string_view text, Use use) {
  // The last line needs its CR too: without one, find gives npos, and npos + 2 wraps round to 1,
  // which sends the loop back to the start of the text. Stepping by 2 passes over the CR and the
  // LF.
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\r', start);
    use(text.substr(start, end - start));
    start = end + 2;
  }
}

void readLines(benchmark::State& state) {
  // An array, not a pointer to a literal, because mkstemp writes the chosen name over the X's.
  char path[] = "/tmp/listings-micro-XXXXXX";
  int fd = ::mkstemp(path);
  if (::write(fd, sample().data(), sample().size()) != static_cast<ssize_t>(sample().size())) {
    // After this the loop over `state` runs no iteration, and the clean-up below still happens.
    state.SkipWithError("cannot write the sample");
  }
  ::close(fd);
  for (auto _ : state) {
    // A fresh reader each time, so the timing includes opening the file and allocating the block
    // and its bitmap, which open() does on first use.
    linefile::LineReader reader(path);
    reader.open();
    std::size_t total = 0;
    do {
      total += reader.readLine().size();
    } while (!reader.atEnd());
    reader.close();
    // Makes the sum count as used; otherwise the compiler could drop work whose result nobody
    // reads.
    benchmark::DoNotOptimize(total);
  }
  ::unlink(path);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * sample().size()));
}
BENCHMARK(readLines);

void findMarkers(benchmark::State& state) {
  std::string_view text = sample();
  for (auto _ : state) {
    int found = 0;
    forEachLine(text, [&](std::string_view line) {
      // The qualifier is needed: plain findMarkers would name this benchmark. Each Line is
      // searched by itself here, to compare with indexMarkers.
      rewrite::Markers markers = rewrite::findMarkers(line);
      found += markers.channel + markers.displayName;
    });
    benchmark::DoNotOptimize(found);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(findMarkers);

// The markers as a run finds them: the block indexed once, then looked up
// Line by Line.
void indexMarkers(benchmark::State& state) {
  // The scans may read up to scanOverrun bytes past the end, so the copy has that many zero bytes
  // behind it. The view below leaves them out, and they are neither searched as text nor counted.
  const std::string block = sample() + std::string(linefile::scanOverrun, '\0');
  std::string_view text(block.data(), sample().size());
  for (auto _ : state) {
    rewrite::MarkerIndex index;
    // Must come before the lookups, as LineReader calls its observer before it hands out Lines of
    // a new block. Here the whole sample is one block.
    index.blockRead(text.data(), text.size());
    int found = 0;
    forEachLine(text, [&](std::string_view line) {
      rewrite::Markers markers = index.find(line);
      found += markers.channel + markers.displayName;
    });
    benchmark::DoNotOptimize(found);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(indexMarkers);

// The scan of a 64 KiB block for its line ends, with each Chunk this build
// has: the plain loop, the base Chunk and, where the processor runs it, the
// chosen one.
template <typename ChunkBits>
void indexLineEnds(benchmark::State& state, ChunkBits chunkBits) {
  // A multiple of 64, and well below the size of the sample, so substr returns the full length.
  constexpr std::size_t blockSize = 64 * 1024;
  const std::string block = sample().substr(0, blockSize) + std::string(linefile::scanOverrun, '\0');
  // One bit per byte of the block. LineReader also marks the end after its scan; that step is not
  // timed here.
  std::uint64_t bits[linefile::bitmapWords(blockSize)];
  for (auto _ : state) {
    linefile::indexBlock(block.data(), blockSize, bits, chunkBits);
    benchmark::DoNotOptimize(bits);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * blockSize));
}

void scanPlain(benchmark::State& state) {
  // The same pair of bytes that LineReader looks for, so the figures apply to its scan.
  indexLineEnds(state, [](const char* at) { return linefile::PlainChunk(at).equal('\n', '\r'); });
}
BENCHMARK(scanPlain);

void scanBase(benchmark::State& state) {
  state.SetLabel(linefile::baseScanName);
  indexLineEnds(state, [](const char* at) { return linefile::BaseChunk(at).equal('\n', '\r'); });
}
BENCHMARK(scanBase);

#if defined(LISTINGS_REWRITE_CHOSEN_SCAN)
LISTINGS_REWRITE_TARGET_CHOSEN void scanChosen(benchmark::State& state) {
  // Tested before a ChosenChunk is used, because its instructions would stop a processor that
  // lacks them.
  if (!linefile::processorHasChosen) return state.SkipWithError("the processor lacks the chosen scan");
  state.SetLabel(linefile::chosenScanName);
  // The lambda is a function of its own, so it carries the target attribute as well.
  indexLineEnds(state, [](const char* at) LISTINGS_REWRITE_TARGET_CHOSEN {
    return linefile::ChosenChunk(at).equal('\n', '\r');
  });
}
BENCHMARK(scanChosen);
#endif

void writeLines(benchmark::State& state) {
  std::string_view text = sample();
  for (auto _ : state) {
    // Creating and closing the output are timed along with the Lines.
    linefile::LineWriter writer("/tmp/listings-micro-output");
    writer.create();
    forEachLine(text, [&](std::string_view line) { writer.writeLine(line); });
    writer.close();
  }
  // Counts the input with its CR LF, although writeLine is given the Lines without them.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(writeLines);

}  // namespace
