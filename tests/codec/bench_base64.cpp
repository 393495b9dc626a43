// Base64 of a 64 MiB buffer beside memcpy of the same buffer, in one run.
// Every figure is binary bytes per second of wall time; the closing table
// gives each as a share of memcpy's.
//
// "into" variants write into a buffer kept between iterations, as memcpy
// does; the allocating variants include the fresh output buffer's pages.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "platform/codec/base64.h"
#include "platform/codec/base64_kernels.h"

namespace {

namespace b64 = platform::base64;
namespace detail = platform::base64::detail;

constexpr std::size_t kSize = 64u << 20;

const std::vector<std::uint8_t>& bytes() {
  static const std::vector<std::uint8_t> data = [] {
    std::vector<std::uint8_t> d(kSize);
    std::mt19937_64 rng(1);
    for (std::size_t i = 0; i < d.size(); i += 8) {
      const auto word = rng();
      std::memcpy(d.data() + i, &word, 8);
    }
    return d;
  }();
  return data;
}

const std::string& text() {
  static const std::string t = b64::encode(bytes());
  return t;
}

const detail::Kernels& kernels_for(const benchmark::State& state) {
  if (state.range(0) == 1 && detail::avx2_kernels()) return *detail::avx2_kernels();
  return detail::scalar_kernels();
}

void BM_memcpy(benchmark::State& state) {
  std::vector<std::uint8_t> out(kSize);
  for (auto _ : state) {
    std::memcpy(out.data(), bytes().data(), kSize);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
}

// memcpy into a buffer allocated for each copy: the price of fresh pages
// that the allocating encode and decode pay as well.
void BM_memcpy_fresh(benchmark::State& state) {
  for (auto _ : state) {
    std::vector<std::uint8_t> out(kSize);
    std::memcpy(out.data(), bytes().data(), kSize);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
}

void BM_encode_into(benchmark::State& state) {
  const auto& kernels = kernels_for(state);
  state.SetLabel(kernels.name);
  std::string out(b64::encoded_size(kSize), '\0');
  for (auto _ : state) {
    detail::encode_into(kernels, bytes(), out.data());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
}

void BM_decode_into(benchmark::State& state) {
  const auto& kernels = kernels_for(state);
  state.SetLabel(kernels.name);
  std::vector<std::uint8_t> out(kSize);
  const std::string& t = text();
  // The whole groups before the padded last one.
  const std::size_t groups = (t.size() - 1) / 4 * 4;
  for (auto _ : state) {
    const std::size_t done = kernels.decode_groups(t.data(), groups, out.data());
    if (done != groups) state.SkipWithError("decoding failed");
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
}

void BM_encode(benchmark::State& state) {
  for (auto _ : state) {
    std::string out = b64::encode(bytes());
    benchmark::DoNotOptimize(out.data());
  }
}

void BM_decode(benchmark::State& state) {
  for (auto _ : state) {
    auto out = b64::decode(text());
    if (!out) state.SkipWithError("decoding failed");
    benchmark::DoNotOptimize(out->data());
  }
}

BENCHMARK(BM_memcpy)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_memcpy_fresh)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_encode_into)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_decode_into)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_encode)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_decode)->UseRealTime()->Unit(benchmark::kMillisecond);

// Keeps the console output and remembers each run's rate for the table.
class RateReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& run : runs) {
      if (run.error_occurred || run.run_type != Run::RT_Iteration || run.real_accumulated_time <= 0) continue;
      const double rate = static_cast<double>(kSize) * static_cast<double>(run.iterations) /
                          run.real_accumulated_time / 1e9;
      std::string name = run.benchmark_name();
      if (!run.report_label.empty()) name += " [" + run.report_label + "]";
      rates_.emplace_back(name, rate);
    }
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    double memcpy_rate = 0;
    for (const auto& [name, rate] : rates_)
      if (name == "BM_memcpy/real_time") memcpy_rate = rate;
    std::printf("\n%-40s %10s %12s\n", "64 MiB of binary data", "GB/s", "of memcpy");
    for (const auto& [name, rate] : rates_)
      std::printf("%-40s %10.2f %11.0f%%\n", name.c_str(), rate, memcpy_rate > 0 ? 100 * rate / memcpy_rate : 0);
  }

 private:
  std::vector<std::pair<std::string, double>> rates_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  bytes();
  text();
  RateReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
