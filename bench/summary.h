// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
#pragma once
// Headline figures of a benchmark run. The console reporter is kept; the runs of the named
// benchmarks are remembered (the median when repetitions are asked for, else the single run),
// and the figures are printed and, with --p05a_summary=FILE, appended to FILE as tab-separated
// rows: figure, value, target, met ("yes", "no" or "-" when there is no target).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace p05a::bench {

class RecordingReporter : public benchmark::ConsoleReporter {
 public:
  // Plain columns, no colour codes: the output usually ends up in a log.
  RecordingReporter() : ConsoleReporter(OO_Tabular) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      const std::string name = run.run_name.str();
      if (run.run_type == Run::RT_Aggregate) {
        if (run.aggregate_name == "median") medianNs_[name] = NsPerIteration(run);
      } else {
        singleNs_[name] = NsPerIteration(run);
      }
    }
  }

  // CPU time of one iteration in nanoseconds; negative when the benchmark did not run.
  double Ns(const std::string& name) const {
    if (const auto it = medianNs_.find(name); it != medianNs_.end()) return it->second;
    if (const auto it = singleNs_.find(name); it != singleNs_.end()) return it->second;
    return -1;
  }

 private:
  static double NsPerIteration(const Run& run) {
    return run.GetAdjustedCPUTime() * 1e9 / benchmark::GetTimeUnitMultiplier(run.time_unit);
  }

  std::map<std::string, double> medianNs_;
  std::map<std::string, double> singleNs_;
};

class Summary {
 public:
  // Takes --p05a_summary=FILE out of the arguments, before benchmark::Initialize sees them.
  Summary(int* argc, char** argv) {
    const char* flag = "--p05a_summary=";
    int kept = 0;
    for (int i = 0; i < *argc; ++i) {
      if (std::strncmp(argv[i], flag, std::strlen(flag)) == 0) {
        path_ = argv[i] + std::strlen(flag);
      } else {
        argv[kept++] = argv[i];
      }
    }
    *argc = kept;
  }

  void Add(const std::string& figure, const std::string& value, const std::string& target, const std::string& met) {
    rows_.push_back({figure, value, target, met});
  }

  // Prints the rows and appends them to the summary file; false when the file cannot be written.
  bool Finish() const {
    std::printf("\n");
    for (const auto& row : rows_) {
      std::printf("%-36s %12s  target %-8s met %s\n", row[0].c_str(), row[1].c_str(), row[2].c_str(), row[3].c_str());
    }
    if (path_.empty()) return true;
    std::FILE* file = std::fopen(path_.c_str(), "a");
    bool written = file != nullptr;
    for (const auto& row : rows_) {
      if (written)
        written =
            std::fprintf(file, "%s\t%s\t%s\t%s\n", row[0].c_str(), row[1].c_str(), row[2].c_str(), row[3].c_str()) > 0;
    }
    if (file && std::fclose(file) != 0) written = false;
    if (!written) std::fprintf(stderr, "cannot write the summary to %s\n", path_.c_str());
    return written;
  }

 private:
  std::string path_;
  std::vector<std::vector<std::string>> rows_;
};

inline std::string Format(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

}  // namespace p05a::bench
