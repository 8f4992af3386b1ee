#include "shell/stats_reports.h"

#include <string>

#include "console/color.h"
#include "console/duration.h"
#include "console/output.h"
#include "console/table.h"
#include "shell/machine_commands.h"

namespace vorn::shell {

namespace {

console::Table ReportTable() {
  console::Table table({"Property", "Value", "Description"});
  table.SetHeaderFormatter([](std::string_view s) { return console::HeaderColor()(s); });
  table.SetFirstColumnFormatter([](std::string_view s) { return console::FirstColumnColor()(s); });
  return table;
}

void PrintReport(const console::Table& table) {
  console::Err("\n");
  table.Print();
  console::Err("\n");
}

}  // namespace

Outcome PrintDbStats(explorer::State& state, CommandRegistry& registry, std::string_view) {
  if (registry.session.format != OutputFormat::Text)
    return DbStatsMachine(state, registry.session.format);
  const pagestore::Stats s = state.DbStats();
  const pagestore::TxStats& t = s.TxStats;
  auto n = [](int64_t v) { return std::to_string(v); };
  console::Table table = ReportTable();
  table.AddRow({"FreePageN", n(s.FreePageN), "total number of free pages on the freelist"});
  table.AddRow(
      {"PendingPageN", n(s.PendingPageN), "total number of pending pages on the freelist"});
  table.AddRow({"FreeAlloc", n(s.FreeAlloc), "total bytes allocated in free pages"});
  table.AddRow({"FreelistInuse", n(s.FreelistInuse), "total bytes used by the freelist"});
  table.AddRow({"TxN", n(s.TxN), "total number of started read transactions"});
  table.AddRow({"OpenTxN", n(s.OpenTxN), "number of currently open read transactions"});
  table.AddRow({"TxStats.PageCount", n(t.PageCount), "number of page allocations"});
  table.AddRow({"TxStats.PageAlloc", n(t.PageAlloc), "total bytes allocated"});
  table.AddRow({"TxStats.CursorCount", n(t.CursorCount), "number of cursors created"});
  table.AddRow({"TxStats.NodeCount", n(t.NodeCount), "number of node allocations"});
  table.AddRow({"TxStats.NodeDeref", n(t.NodeDeref), "number of node dereferences"});
  table.AddRow({"TxStats.Rebalance", n(t.Rebalance), "number of node rebalances"});
  table.AddRow({"TxStats.RebalanceTime", console::FormatDuration(t.RebalanceTime),
                "total time spent rebalancing"});
  table.AddRow({"TxStats.Split", n(t.Split), "number of nodes split"});
  table.AddRow({"TxStats.Spill", n(t.Spill), "number of nodes spilled"});
  table.AddRow(
      {"TxStats.SpillTime", console::FormatDuration(t.SpillTime), "total time spent spilling"});
  table.AddRow({"TxStats.Write", n(t.Write), "number of writes performed"});
  table.AddRow({"TxStats.WriteTime", console::FormatDuration(t.WriteTime),
                "total time spent writing to disk"});
  // Live: answers may come from different states, so say which one.
  if (state.live()) {
    const auto read = state.LastReadTxid();
    table.AddRow({"TxID", read ? std::to_string(*read) : "-",
                  "transaction id of the state the last command read"});
  }
  PrintReport(table);
  return Status::OK();
}

Outcome PrintBucketStats(explorer::State& state, CommandRegistry& registry, std::string_view) {
  if (registry.session.format != OutputFormat::Text)
    return BucketStatsMachine(state, registry.session.format);
  auto stats = state.BucketStats();
  if (!stats.ok()) return stats.status();
  const pagestore::BucketStats& b = *stats;
  auto n = [](int64_t v) { return std::to_string(v); };
  // These descriptions begin with a space, unlike those of the db report.
  console::Table table = ReportTable();
  table.AddRow({"BranchPageN", n(b.BranchPageN), " number of logical branch pages"});
  table.AddRow(
      {"BranchOverflowN", n(b.BranchOverflowN), " number of physical branch overflow pages"});
  table.AddRow({"LeafPageN", n(b.LeafPageN), " number of logical leaf pages"});
  table.AddRow({"LeafOverflowN", n(b.LeafOverflowN), " number of physical leaf overflow pages"});
  table.AddRow({"KeyN", n(b.KeyN), " number of keys/value pairs"});
  table.AddRow({"Depth", n(b.Depth), " number of levels in B+tree"});
  table.AddRow({"BranchAlloc", n(b.BranchAlloc), " bytes allocated for physical branch pages"});
  table.AddRow({"BranchInuse", n(b.BranchInuse), " bytes actually used for branch data"});
  table.AddRow({"LeafAlloc", n(b.LeafAlloc), " bytes allocated for physical leaf pages"});
  table.AddRow({"LeafInuse", n(b.LeafInuse), " bytes actually used for leaf data"});
  table.AddRow({"BucketN", n(b.BucketN), " total number of buckets including the top bucket"});
  table.AddRow({"InlineBucketN", n(b.InlineBucketN), " total number on inlined buckets"});
  table.AddRow({"InlineBucketInuse", n(b.InlineBucketInuse),
                " bytes used for inlined buckets (also accounted for in LeafInuse)"});
  PrintReport(table);
  return Status::OK();
}

}  // namespace vorn::shell
