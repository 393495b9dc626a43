// The argument reader on one flat object of n short keys, for n = 100,000
// and 200,000 in one run: the closing line gives the time ratio, which is
// about 2 when building an object is linear in its key count (4 if it
// were quadratic).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "platform/ipc/json_reader.h"

namespace {

std::string flat_object(std::int64_t keys) {
  std::string text = "{";
  for (std::int64_t i = 0; i < keys; ++i) {
    if (i) text += ',';
    text += "\"key" + std::to_string(i) + "\":" + std::to_string(i);
  }
  return text + "}";
}

void BM_read_flat_object(benchmark::State& state) {
  const std::string text = flat_object(state.range(0));
  for (auto _ : state) {
    auto read = platform::ipc::read_json(text);
    if (!read || read->size() != static_cast<std::size_t>(state.range(0))) state.SkipWithError("not read whole");
    benchmark::DoNotOptimize(read);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// The fastest of seven, so that a neighbour's burst of work on a shared
// machine does not decide the ratio.
BENCHMARK(BM_read_flat_object)
    ->Arg(100'000)
    ->Arg(200'000)
    ->Repetitions(7)
    ->ComputeStatistics("min", [](const std::vector<double>& times) { return *std::min_element(times.begin(), times.end()); })
    ->ReportAggregatesOnly(true)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs)
      if (!run.error_occurred && run.run_type == Run::RT_Aggregate && run.aggregate_name == "min")
        per_keys_[run.run_name.function_name + "/" + run.run_name.args] = run.GetAdjustedRealTime();
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    auto small = per_keys_.find("BM_read_flat_object/100000");
    auto large = per_keys_.find("BM_read_flat_object/200000");
    if (small != per_keys_.end() && large != per_keys_.end() && small->second > 0)
      std::printf("200,000 keys take %.2fx the time of 100,000 (linear: ~2, limit 3)\n", large->second / small->second);
  }

 private:
  std::map<std::string, double> per_keys_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
