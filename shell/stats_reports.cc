#include "shell/stats_reports.h"

#include <array>
#include <string>

#include "console/color.h"
#include "console/duration.h"
#include "console/output.h"
#include "console/table.h"
#include "shell/rows.h"

namespace vorn::shell {

namespace {

// One figure of a report: its field in the record, the name and the
// description the text table shows, and whether it is a duration (given in
// nanoseconds in the record, as "1.5ms" in the table).
struct Figure {
  std::string_view field;
  std::string_view label;
  std::string_view description;
  bool duration = false;
};

// These descriptions begin with a space, unlike those of the db report.
constexpr std::array<Figure, 13> kBucketFigures = {{
    {"BranchPageN", "BranchPageN", " number of logical branch pages"},
    {"BranchOverflowN", "BranchOverflowN", " number of physical branch overflow pages"},
    {"LeafPageN", "LeafPageN", " number of logical leaf pages"},
    {"LeafOverflowN", "LeafOverflowN", " number of physical leaf overflow pages"},
    {"KeyN", "KeyN", " number of keys/value pairs"},
    {"Depth", "Depth", " number of levels in B+tree"},
    {"BranchAlloc", "BranchAlloc", " bytes allocated for physical branch pages"},
    {"BranchInuse", "BranchInuse", " bytes actually used for branch data"},
    {"LeafAlloc", "LeafAlloc", " bytes allocated for physical leaf pages"},
    {"LeafInuse", "LeafInuse", " bytes actually used for leaf data"},
    {"BucketN", "BucketN", " total number of buckets including the top bucket"},
    {"InlineBucketN", "InlineBucketN", " total number on inlined buckets"},
    {"InlineBucketInuse", "InlineBucketInuse",
     " bytes used for inlined buckets (also accounted for in LeafInuse)"},
}};

constexpr std::array<Figure, 19> kDbFigures = {{
    {"FreePageN", "FreePageN", "total number of free pages on the freelist"},
    {"PendingPageN", "PendingPageN", "total number of pending pages on the freelist"},
    {"FreeAlloc", "FreeAlloc", "total bytes allocated in free pages"},
    {"FreelistInuse", "FreelistInuse", "total bytes used by the freelist"},
    {"TxN", "TxN", "total number of started read transactions"},
    {"OpenTxN", "OpenTxN", "number of currently open read transactions"},
    {"TxStats.PageCount", "TxStats.PageCount", "number of page allocations"},
    {"TxStats.PageAlloc", "TxStats.PageAlloc", "total bytes allocated"},
    {"TxStats.CursorCount", "TxStats.CursorCount", "number of cursors created"},
    {"TxStats.NodeCount", "TxStats.NodeCount", "number of node allocations"},
    {"TxStats.NodeDeref", "TxStats.NodeDeref", "number of node dereferences"},
    {"TxStats.Rebalance", "TxStats.Rebalance", "number of node rebalances"},
    {"TxStats.RebalanceTimeNs", "TxStats.RebalanceTime", "total time spent rebalancing", true},
    {"TxStats.Split", "TxStats.Split", "number of nodes split"},
    {"TxStats.Spill", "TxStats.Spill", "number of nodes spilled"},
    {"TxStats.SpillTimeNs", "TxStats.SpillTime", "total time spent spilling", true},
    {"TxStats.Write", "TxStats.Write", "number of writes performed"},
    {"TxStats.WriteTimeNs", "TxStats.WriteTime", "total time spent writing to disk", true},
    // Live only: answers may come from different states, so say which one.
    {"TxID", "TxID", "transaction id of the state the last command read"},
}};

// The figures of a report's "stats" object, as text for the table.
template <size_t N>
void PrintFigures(const Record& record, const std::array<Figure, N>& figures) {
  console::Table table({"Property", "Value", "Description"});
  table.SetHeaderFormatter([](std::string_view s) { return console::HeaderColor()(s); });
  table.SetFirstColumnFormatter([](std::string_view s) { return console::FirstColumnColor()(s); });
  const Record& stats = *FieldNamed(record, "stats")->object;
  for (const Figure& figure : figures) {
    const machine::Field* f = FieldNamed(stats, figure.field);
    if (f == nullptr) continue;
    std::string value =
        f->kind == machine::Field::Kind::Null ? "-"
        : f->kind == machine::Field::Kind::Uint
            ? std::to_string(f->u)
            : (figure.duration ? console::FormatDuration(f->i) : std::to_string(f->i));
    table.AddRow({std::string(figure.label), value, std::string(figure.description)});
  }
  console::Err("\n");
  table.Print();
  console::Err("\n");
}

void DbStatsText(const Record& record) { PrintFigures(record, kDbFigures); }
void BucketStatsText(const Record& record) { PrintFigures(record, kBucketFigures); }

}  // namespace

Outcome PrintDbStats(explorer::State& state, CommandRegistry& registry, std::string_view) {
  const pagestore::Stats s = state.DbStats();
  const pagestore::TxStats& t = s.TxStats;
  using machine::Int;
  // Durations in nanoseconds.
  Record figures = {Int("FreePageN", s.FreePageN),
                    Int("PendingPageN", s.PendingPageN),
                    Int("FreeAlloc", s.FreeAlloc),
                    Int("FreelistInuse", s.FreelistInuse),
                    Int("TxN", s.TxN),
                    Int("OpenTxN", s.OpenTxN),
                    Int("TxStats.PageCount", t.PageCount),
                    Int("TxStats.PageAlloc", t.PageAlloc),
                    Int("TxStats.CursorCount", t.CursorCount),
                    Int("TxStats.NodeCount", t.NodeCount),
                    Int("TxStats.NodeDeref", t.NodeDeref),
                    Int("TxStats.Rebalance", t.Rebalance),
                    Int("TxStats.RebalanceTimeNs", t.RebalanceTime),
                    Int("TxStats.Split", t.Split),
                    Int("TxStats.Spill", t.Spill),
                    Int("TxStats.SpillTimeNs", t.SpillTime),
                    Int("TxStats.Write", t.Write),
                    Int("TxStats.WriteTimeNs", t.WriteTime)};
  if (state.live()) {
    const auto read = state.LastReadTxid();
    figures.push_back(read ? machine::Uint("TxID", *read) : machine::Null("TxID"));
  }
  const Record r = {machine::Label("command", "stats-db"), machine::Object("stats", figures)};
  Present(registry.session.format, r, DbStatsText);
  return Outcome();
}

Outcome PrintBucketStats(explorer::State& state, CommandRegistry& registry, std::string_view) {
  auto stats = state.BucketStats();
  if (!stats.ok()) return stats.status();
  const pagestore::BucketStats& b = *stats;
  using machine::Int;
  const Record figures = {Int("BranchPageN", b.BranchPageN),
                          Int("BranchOverflowN", b.BranchOverflowN),
                          Int("LeafPageN", b.LeafPageN),
                          Int("LeafOverflowN", b.LeafOverflowN),
                          Int("KeyN", b.KeyN),
                          Int("Depth", b.Depth),
                          Int("BranchAlloc", b.BranchAlloc),
                          Int("BranchInuse", b.BranchInuse),
                          Int("LeafAlloc", b.LeafAlloc),
                          Int("LeafInuse", b.LeafInuse),
                          Int("BucketN", b.BucketN),
                          Int("InlineBucketN", b.InlineBucketN),
                          Int("InlineBucketInuse", b.InlineBucketInuse)};
  const Record r = {machine::Label("command", "stats-bucket"), machine::Path("path", state.Path()),
                    machine::Object("stats", figures)};
  Present(registry.session.format, r, BucketStatsText);
  return Outcome();
}

}  // namespace vorn::shell
