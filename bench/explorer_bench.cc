// In-process figures of the explorer on the benchmark databases. The files
// come from bench/run.sh through the environment:
//   VORN_BENCH_KEYS  the 1,000,000-key file (bucket "data")
//   VORN_BENCH_BIG   the ~1 GiB file
// A benchmark whose file is not given is skipped.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>

#include "bench/bench_files.h"
#include "shell/action.h"
#include "shell/complete.h"
#include "shell/listing.h"
#include "shell/root.h"
#include "console/menu.h"
#include "explorer/state.h"
#include "explorer/value_text.h"

namespace {

using vorn::explorer::State;

const char* FileFromEnv(const char* var) {
  const char* v = std::getenv(var);
  return v && *v ? v : nullptr;
}

std::unique_ptr<State> OpenState(benchmark::State& bs, const char* var, const char* bucket,
                                 vorn::explorer::OpenMode mode = vorn::explorer::OpenMode::Locked) {
  const char* file = FileFromEnv(var);
  if (!file) {
    bs.SkipWithError((std::string(var) + " not set").c_str());
    return nullptr;
  }
  auto state = State::NewState(file, mode);
  if (!state.ok() || (bucket && !(*state)->Enter(bucket).ok())) {
    bs.SkipWithError("cannot open the benchmark file");
    return nullptr;
  }
  return std::move(state.value());
}

// The first ListEntries of the 1,000,000-key bucket: a fresh state each time,
// so the bucket is read from the (warm) mapping and every value rendered.
void BM_FirstListEntries(benchmark::State& bs) {
  for (auto _ : bs) {
    bs.PauseTiming();
    auto state = OpenState(bs, "VORN_BENCH_KEYS", vorn::bench::kKeysBucket);
    if (!state) return;
    bs.ResumeTiming();
    auto entries = state->ListEntries();
    benchmark::DoNotOptimize(entries);
    bs.PauseTiming();
    state.reset();  // freeing the listing is not part of the figure
    bs.ResumeTiming();
  }
}
BENCHMARK(BM_FirstListEntries)->Unit(benchmark::kMillisecond)->Iterations(1);

// The first completion in the 1,000,000-key bucket, as after typing "show ":
// a fresh state, so the key names are read from the (warm) mapping, then the
// menu rows the editor draws. In a bucket too large for one step this is the
// first step: the first menu rows.
void BM_FirstCompletion(benchmark::State& bs) {
  for (auto _ : bs) {
    bs.PauseTiming();
    auto state = OpenState(bs, "VORN_BENCH_KEYS", vorn::bench::kKeysBucket);
    if (!state) return;
    vorn::shell::CommandRegistry registry = vorn::shell::NewShellRegistry();
    vorn::shell::StateCompleter completer(state.get(), &registry);
    const vorn::console::InputDocument doc{"show ", 5, " "};
    bs.ResumeTiming();
    auto suggestions = completer.Complete(doc);
    vorn::console::MenuLayout layout;
    layout.rows = 8;
    layout.width = 120;
    auto rows = vorn::console::LayoutMenu(suggestions, layout);
    benchmark::DoNotOptimize(rows);
    bs.PauseTiming();
    state.reset();
    bs.ResumeTiming();
  }
}
BENCHMARK(BM_FirstCompletion)->Unit(benchmark::kMillisecond)->Iterations(1);

// The first completion gathered to the end, as the editor does while no key
// waits: every step of a fresh state after "show ", each with its menu rows.
// The figure is the longest step (manual time: the longest a key typed
// meanwhile waits); the label gives the steps and their total.
void BM_GatheringLongestStep(benchmark::State& bs) {
  using Clock = std::chrono::steady_clock;
  for (auto _ : bs) {
    auto state = OpenState(bs, "VORN_BENCH_KEYS", vorn::bench::kKeysBucket);
    if (!state) return;
    vorn::shell::CommandRegistry registry = vorn::shell::NewShellRegistry();
    vorn::shell::StateCompleter completer(state.get(), &registry);
    const vorn::console::InputDocument doc{"show ", 5, " "};
    double longest = 0, total = 0;
    int steps = 0;
    for (bool more = true; more; ++steps) {
      const auto start = Clock::now();
      auto suggestions = completer.Complete(doc);
      vorn::console::MenuLayout layout;
      layout.rows = 8;
      layout.width = 120;
      auto rows = vorn::console::LayoutMenu(suggestions, layout);
      benchmark::DoNotOptimize(rows);
      more = suggestions.more_coming();
      const double took = std::chrono::duration<double>(Clock::now() - start).count();
      longest = std::max(longest, took);
      total += took;
    }
    bs.SetIterationTime(longest);
    bs.SetLabel(std::to_string(steps) + " steps, " +
                std::to_string(static_cast<int>(total * 1000)) + " ms in all");
    state.reset();
  }
}
BENCHMARK(BM_GatheringLongestStep)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

// One keystroke's work on the cached bucket: the completer on the line typed
// so far, then the menu rows the editor draws (first eight, first selected).
void BM_CompleteKeystroke(benchmark::State& bs) {
  static const char* const kLines[] = {"show ", "show e", "show ec", "show ech", "show echo-00"};
  const std::string line = kLines[bs.range(0)];
  auto state = OpenState(bs, "VORN_BENCH_KEYS", vorn::bench::kKeysBucket);
  if (!state) return;
  vorn::shell::CommandRegistry registry = vorn::shell::NewShellRegistry();
  vorn::shell::StateCompleter completer(state.get(), &registry);
  (void)state->ListEntries();  // cached, as after the first key of "show "
  const vorn::console::InputDocument doc{line, line.size(), line.substr(line.size() - 1)};
  size_t offered = 0;
  for (auto _ : bs) {
    auto suggestions = completer.Complete(doc);
    vorn::console::MenuLayout layout;
    layout.rows = 8;
    layout.selected = 0;
    layout.width = 120;
    auto rows = vorn::console::LayoutMenu(suggestions, layout);
    offered = suggestions.size();
    benchmark::DoNotOptimize(rows);
  }
  // A label, not a counter: the CSV report needs the same counters in all runs.
  bs.SetLabel("'" + line + "' offers " + std::to_string(offered));
}
BENCHMARK(BM_CompleteKeystroke)->DenseRange(0, 4)->Unit(benchmark::kMicrosecond);

// stats-bucket's work at the root of the ~1 GiB file.
void BM_StatsRootBig(benchmark::State& bs) {
  auto state = OpenState(bs, "VORN_BENCH_BIG", nullptr);
  if (!state) return;
  for (auto _ : bs) {
    auto stats = state->BucketStats();
    benchmark::DoNotOptimize(stats);
  }
}
BENCHMARK(BM_StatsRootBig)->Unit(benchmark::kMillisecond);

// meta's work on the ~1 GiB file (or the file VORN_BENCH_BIG names): both
// meta pages read with their verdicts, without a transaction.
void BM_MetaPages(benchmark::State& bs) {
  auto state = OpenState(bs, "VORN_BENCH_BIG", nullptr);
  if (!state) return;
  for (auto _ : bs) {
    auto slots = state->MetaSlots();
    benchmark::DoNotOptimize(slots);
  }
}
BENCHMARK(BM_MetaPages)->Unit(benchmark::kMicrosecond);

// page 3's work: the page decoded in one read transaction.
void BM_DecodePage(benchmark::State& bs) {
  auto state = OpenState(bs, "VORN_BENCH_BIG", nullptr);
  if (!state) return;
  for (auto _ : bs) {
    size_t elements = 0;
    vorn::Status st = state->WithPage(3, [&](const vorn::pagestore::DecodedPage& page) {
      elements = page.elements.size() + page.freeIds.size();
      return vorn::Status::OK();
    });
    benchmark::DoNotOptimize(st);
    benchmark::DoNotOptimize(elements);
  }
}
BENCHMARK(BM_DecodePage)->Unit(benchmark::kMicrosecond);

// Rendering list-all of the cached 1,000,000-key bucket, written to
// standard output (run.sh sends it to /dev/null).
void BM_ListAllRender(benchmark::State& bs) {
  auto state = OpenState(bs, "VORN_BENCH_KEYS", vorn::bench::kKeysBucket);
  if (!state) return;
  auto entries = state->ListEntries();
  if (!entries.ok()) return bs.SkipWithError("listing failed");
  for (auto _ : bs) vorn::shell::PrintListing(**entries, 0, -1);
}
BENCHMARK(BM_ListAllRender)->Unit(benchmark::kMillisecond);

// One uncached query on a quiet file, opened locked (0) or live (1): show
// of a key (a lookup) here; below, the count and the listing of the bucket
// of 1,000,000 keys in a fresh state (whole walks). Live adds a look at the
// meta pages at the start and the end of each read.
void BM_QueryByMode(benchmark::State& bs) {
  const auto mode = bs.range(0) ? vorn::explorer::OpenMode::Live : vorn::explorer::OpenMode::Locked;
  auto state = OpenState(bs, "VORN_BENCH_KEYS", vorn::bench::kKeysBucket, mode);
  if (!state) return;
  for (auto _ : bs) {
    std::string value;
    auto st = state->WriteValue(vorn::bench::KeyName(500000),
                                [&value](std::string_view piece) { value.append(piece); });
    benchmark::DoNotOptimize(st);
    benchmark::DoNotOptimize(value);
  }
  bs.SetLabel(bs.range(0) ? "live show" : "locked show");
}
BENCHMARK(BM_QueryByMode)->DenseRange(0, 1)->Unit(benchmark::kMicrosecond);

// Times `query` on a fresh state of the bucket of 1,000,000 keys each
// iteration, opened locked (range 0) or live (1); opening and closing (the
// freeing of what the query cached) are not timed.
template <class Query>
void TimeFreshQuery(benchmark::State& bs, const char* what, Query query) {
  const bool live = bs.range(0) != 0;
  const auto mode = live ? vorn::explorer::OpenMode::Live : vorn::explorer::OpenMode::Locked;
  for (auto _ : bs) {
    bs.PauseTiming();
    auto state = OpenState(bs, "VORN_BENCH_KEYS", vorn::bench::kKeysBucket, mode);
    if (!state) return;
    bs.ResumeTiming();
    auto result = query(*state);
    benchmark::DoNotOptimize(result);
    bs.PauseTiming();
    state.reset();
    bs.ResumeTiming();
  }
  bs.SetLabel(std::string(live ? "live " : "locked ") + what);
}

void BM_CountByMode(benchmark::State& bs) {
  TimeFreshQuery(bs, "count", [](State& s) { return s.CurrentBucketKeyCount(); });
}
BENCHMARK(BM_CountByMode)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);

// The listing decodes every value.
void BM_ListByMode(benchmark::State& bs) {
  TimeFreshQuery(bs, "list", [](State& s) { return s.ListEntries(); });
}
BENCHMARK(BM_ListByMode)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);

// What find must do at least, without searching or printing: walk the
// 1,000,000-key bucket and make every value's text, as find reads it.
class ValueTexts : public vorn::explorer::KeyVisitor {
 public:
  void EnterBucket(const std::vector<std::string>&) override {}
  vorn::explorer::WalkStep Key(const std::vector<std::string>&, vorn::ByteView key,
                               vorn::ByteView value) override {
    bytes += key.size();
    if (value.present()) {
      auto [tag, payload] = vorn::explorer::GetTypeAndValue(value);
      auto text = vorn::explorer::ListingValueTextView(tag, payload, storage);
      if (text) bytes += text->size();
    }
    return vorn::explorer::WalkStep::Descend;
  }
  void Damage(const std::vector<std::string>&, const vorn::Status&) override {}
  std::string storage;
  size_t bytes = 0;
};

void BM_ValueTexts(benchmark::State& bs) {
  auto state = OpenState(bs, "VORN_BENCH_KEYS", vorn::bench::kKeysBucket);
  if (!state) return;
  for (auto _ : bs) {
    ValueTexts texts;
    if (!state->WalkBelow(texts).ok()) return bs.SkipWithError("walk failed");
    benchmark::DoNotOptimize(texts.bytes);
  }
}
BENCHMARK(BM_ValueTexts)->Unit(benchmark::kMillisecond);

// find over the same bucket in-process, its rows written to standard output.
void BM_Find(benchmark::State& bs) {
  auto state = OpenState(bs, "VORN_BENCH_KEYS", vorn::bench::kKeysBucket);
  if (!state) return;
  vorn::shell::CommandRegistry registry = vorn::shell::NewShellRegistry();
  for (auto _ : bs) vorn::shell::ExecuteLine(*state, registry, "find --limit 0 00042");
}
BENCHMARK(BM_Find)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
