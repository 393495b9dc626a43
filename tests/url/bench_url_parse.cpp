// Parses every input of urltestdata.json (against its base, when it has
// one) and reports the cost per URL.
#include <benchmark/benchmark.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/url/url.h"

namespace {

// The base is parsed once while loading, so the timed loop only parses input. A base that fails to
// parse leaves base empty, and its input is then parsed with no base.
struct Input {
  std::string text;
  std::optional<platform::url::Url> base;
};

std::vector<Input> load_inputs() {
  std::ifstream in(std::string(ZELKOR_WPT_DIR) + "/urltestdata.json");
  std::ostringstream text;
  text << in.rdbuf();
  // Parsing without exceptions turns a missing or broken file into a non-array value, which gives
  // no inputs and skips the benchmark with an error.
  const auto cases = nlohmann::json::parse(text.str(), nullptr, false);
  std::vector<Input> inputs;
  if (!cases.is_array()) return inputs;
  for (const auto& item : cases) {
    // Entries that are not objects with a string "input" are skipped.
    if (!item.is_object() || !item.contains("input") || !item["input"].is_string()) continue;
    Input input{item["input"].get<std::string>(), std::nullopt};
    if (item.contains("base") && item["base"].is_string()) {
      input.base = platform::url::parse(item["base"].get<std::string>());
    }
    inputs.push_back(std::move(input));
  }
  return inputs;
}

void BM_ParseUrltestdata(benchmark::State& state) {
  const std::vector<Input> inputs = load_inputs();
  if (inputs.empty()) {
    state.SkipWithError("urltestdata.json has no inputs");
    return;
  }
  for (auto _ : state) {
    for (const Input& input : inputs) {
      auto url = platform::url::parse(input.text, input.base ? &*input.base : nullptr);
      benchmark::DoNotOptimize(url);
    }
  }
  // The inverted rate is seconds per URL; the console shows it as "…ns".
  state.counters["per_url"] = benchmark::Counter(
      static_cast<double>(inputs.size()), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_ParseUrltestdata)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
