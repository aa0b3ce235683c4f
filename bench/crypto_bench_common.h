// Shared by the crypto benchmarks: benchmarks are named
// "<Family>/<implementation>[/<args>]", and after the run every pairing of one
// of our implementations ("ours", "ours-...") with a peer of the same family
// and arguments is printed as a ratio.
// With --benchmark_repetitions the medians are compared.
#pragma once
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace crypto_bench {

class PeerRatioReporter : public benchmark::ConsoleReporter {
 public:
  explicit PeerRatioReporter(OutputOptions options) : ConsoleReporter(options) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if (run.run_type == Run::RT_Aggregate && !median) continue;
      std::string name = run.run_name.str();
      size_t a = name.find('/');
      if (a == std::string::npos) continue;
      size_t b = name.find('/', a + 1);
      std::string family = name.substr(0, a);
      std::string impl = name.substr(a + 1, b == std::string::npos ? std::string::npos : b - a - 1);
      std::string args = b == std::string::npos ? "" : name.substr(b);
      Entry& e = times_[family + args][impl];
      if (median || !e.median) e = Entry{run.GetAdjustedRealTime(), median};
    }
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\n%-34s %-22s %12s %12s\n", "case", "peer", "speed ours/peer", "time ours/peer");
    for (const auto& [key, impls] : times_) {
      for (const auto& [mine, ours] : impls) {
        if (mine.rfind("ours", 0) != 0 || ours.time <= 0) continue;
        for (const auto& [impl, peer] : impls) {
          if (impl.rfind("ours", 0) == 0 || peer.time <= 0) continue;
          std::string label = key + " " + mine;
          std::printf("%-34s %-22s %12.2fx %12.2fx\n", label.c_str(), impl.c_str(),
                      peer.time / ours.time, ours.time / peer.time);
        }
      }
    }
  }

 private:
  struct Entry {
    double time = 0;
    bool median = false;
  };
  std::map<std::string, std::map<std::string, Entry>> times_;
};

inline int runWithRatios(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // Colours only on a terminal, so that saved output stays readable.
  PeerRatioReporter reporter(isatty(fileno(stdout)) ? benchmark::ConsoleReporter::OO_ColorTabular
                                                    : benchmark::ConsoleReporter::OO_Tabular);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}

inline std::vector<unsigned char> benchData(size_t n) {
  std::vector<unsigned char> v(n);
  uint32_t s = 12345;
  for (auto& b : v) {
    s = s * 1664525u + 1013904223u;
    b = static_cast<unsigned char>(s >> 24);
  }
  return v;
}

}  // namespace crypto_bench
