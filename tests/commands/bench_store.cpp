// db_save and db_load of a 64 MiB database on a real folder: time per call
// and the peak memory a call adds to the process (VmHWM after the call less
// VmRSS before it, the peak being reset before each call).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "src/commands/store.h"
#include "tests/commands/sample_db.h"
#include "tests/support/files.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_folder.h"
#include "platform/testing/fake_app.h"

namespace {

constexpr std::size_t kSize = 64u << 20;

long status_kib(const char* key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.starts_with(key)) return std::strtol(line.c_str() + std::string_view(key).size(), nullptr, 10);
  return -1;
}

// Makes VmHWM start again from the current resident size.
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

struct World {
  zelkor::test::TempFolder tmp;
  zelkor::test::ScopedEnv dir{"ZELKOR_DIR", (tmp / "data").string()};
  platform::testing::FakeApp app{std::make_shared<platform::SystemPaths>()};
  std::string text = zelkor::test::base64_of(zelkor::test::sample_db(kSize));
};

World& world() {
  static World w;
  return w;
}

template <class Call>
void measured(benchmark::State& state, Call call) {
  world();  // the sample and its text exist before the first measurement
  double peak_mib = 0;
  for (auto _ : state) {
    state.PauseTiming();
    reset_peak();
    const long before = status_kib("VmRSS:");
    state.ResumeTiming();
    auto reply = call();
    state.PauseTiming();
    if (!reply) state.SkipWithError(reply.error().c_str());
    peak_mib = std::max(peak_mib, static_cast<double>(status_kib("VmHWM:") - before) / 1024);
    benchmark::DoNotOptimize(reply);
    state.ResumeTiming();
  }
  state.counters["peak_MiB"] = peak_mib;
  state.counters["db_MiB"] = static_cast<double>(kSize) / (1 << 20);
}

void BM_db_save(benchmark::State& state) {
  measured(state, [] { return zelkor::db_save(world().app, world().text); });
}

void BM_db_load(benchmark::State& state) {
  if (!zelkor::db_save(world().app, world().text)) state.SkipWithError("save failed");
  measured(state, [] { return zelkor::db_load(world().app); });
}

BENCHMARK(BM_db_save)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_db_load)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
