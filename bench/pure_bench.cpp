// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
// Speed of the Qt-free protocol code. The reception path is measured on the port's largest
// chunks (2048 bytes) of a realistic stream of frames and shown as a share of the 50 ms poll
// that delivers such a chunk.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/summary.h"
#include "protocol/reception.h"
#include "protocol/weight_frame.h"

namespace {

constexpr std::size_t kChunkSize = 2048;
constexpr double kPollNs = 50e6;  // the driver delivers at most one chunk per 50 ms poll

std::string Frame(const std::string& field) { return p05a::kStx + field + p05a::kEtx; }

// A scale reporting continuously: loads put on and taken off, a few unstable readings while the
// weight settles, now and then a frame ended by CR LF as some scales do. 32 chunks of 2048 bytes;
// frames run across chunk borders, so the pending text is exercised as well.
std::vector<std::string> RealisticChunks() {
  std::string stream;
  int weight = 0;
  for (int n = 0; stream.size() < 32 * kChunkSize; ++n) {
    if (n % 50 < 3) {
      stream += Frame("IIIII");
      continue;
    }
    weight = (weight + 137 * (n % 7) + 11) % 100000;
    char digits[6];
    std::snprintf(digits, sizeof digits, "%05d", weight);
    stream += Frame(digits);
    if (n % 20 == 0) stream += "\r\n";
  }
  std::vector<std::string> chunks;
  for (std::size_t pos = 0; pos + kChunkSize <= stream.size(); pos += kChunkSize) {
    chunks.push_back(stream.substr(pos, kChunkSize));
  }
  return chunks;
}

const std::vector<std::string>& Chunks() {
  static const std::vector<std::string> chunks = RealisticChunks();
  return chunks;
}

// The whole path of one receive event: strip, accumulate, interpret.
void ReceptionPath_Chunk2048(benchmark::State& state) {
  const auto& chunks = Chunks();
  p05a::ReceptionState reception;
  std::size_t i = 0;
  for (auto _ : state) {
    auto received = p05a::ReceiveChunk(reception, chunks[i]);
    benchmark::DoNotOptimize(received);
    i = (i + 1) % chunks.size();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kChunkSize));
}
BENCHMARK(ReceptionPath_Chunk2048);

// The steps one by one, to see where the time of the whole path goes.
void Step_StripControlChars_Chunk2048(benchmark::State& state) {
  const auto& chunks = Chunks();
  std::size_t i = 0;
  for (auto _ : state) {
    auto cleaned = p05a::StripControlChars(chunks[i]);
    benchmark::DoNotOptimize(cleaned);
    i = (i + 1) % chunks.size();
  }
}
BENCHMARK(Step_StripControlChars_Chunk2048);

void Step_AccumulateWeight_CleanedChunk(benchmark::State& state) {
  std::vector<std::string> cleaned;
  for (const auto& chunk : Chunks()) cleaned.push_back(p05a::StripControlChars(chunk));
  p05a::ReceptionState reception;
  std::size_t i = 0;
  for (auto _ : state) {
    auto received = p05a::AccumulateWeight(reception, cleaned[i]);
    benchmark::DoNotOptimize(received);
    i = (i + 1) % cleaned.size();
  }
}
BENCHMARK(Step_AccumulateWeight_CleanedChunk);

void Step_InterpretWeight_LongField(benchmark::State& state) {
  const std::string field = p05a::StripControlChars(Chunks()[0]);
  for (auto _ : state) {
    auto interpretation = p05a::InterpretWeight(field);
    benchmark::DoNotOptimize(interpretation);
  }
}
BENCHMARK(Step_InterpretWeight_LongField);

// The sender's one call per press of the send button.
void BuildWeightFrame(benchmark::State& state, std::string text) {
  for (auto _ : state) {
    auto frame = p05a::BuildWeightFrame(text);
    benchmark::DoNotOptimize(frame);
  }
}
BENCHMARK_CAPTURE(BuildWeightFrame, Digits, std::string("00123"));
BENCHMARK_CAPTURE(BuildWeightFrame, State, std::string("IIIII"));
BENCHMARK_CAPTURE(BuildWeightFrame, Longest, std::string(250, ' ') + "12345");

}  // namespace

int main(int argc, char** argv) {
  p05a::bench::Summary summary(&argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  p05a::bench::RecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  using p05a::bench::Format;
  const double frame = reporter.Ns("BuildWeightFrame/Digits");
  const double reception = reporter.Ns("ReceptionPath_Chunk2048");
  if (frame >= 0) summary.Add("BuildWeightFrame(\"00123\")", Format("%.1f ns", frame), "-", "-");
  if (reception >= 0) {
    summary.Add("reception path, 2048-byte chunk, share of the 50 ms poll",
                Format("%.2f us", reception / 1e3) + " = " + Format("%.4f %%", 100.0 * reception / kPollNs), "-", "-");
  }
  return summary.Finish() ? 0 : 1;
}
