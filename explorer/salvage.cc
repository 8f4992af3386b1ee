#include "explorer/salvage.h"

#include "pagestore/tx.h"

namespace vorn::explorer {

Result<pagestore::SalvageReport> SalvageKeys(
    pagestore::DB& db, const std::vector<std::string>& base, bool free,
    const std::function<bool(const pagestore::SalvagedKey&)>& sink) {
  pagestore::SalvageOptions options;
  options.base = base;
  options.free = free;
  // One transaction, never read again: keys are handed over as they are
  // found, and on a live store a commit meanwhile is met as damage.
  auto tx = db.Begin();
  if (!tx.ok()) return tx.status();
  auto report = pagestore::Salvage(**tx, options, sink);
  (void)(*tx)->Rollback();
  return report;
}

Result<SalvageDbResult> SalvageToNewDb(pagestore::DB& db, const std::vector<std::string>& base,
                                       bool free, const std::string& target, bool replace) {
  pagestore::SalvageReport report;
  NewDbOptions options;
  options.pageSize = static_cast<uint32_t>(db.pageSize());
  options.replace = replace;
  // The newest state's keys come in the store's order: a sound file is
  // written as it is read; only keys from elsewhere (orphans, which come
  // last) make the salvage run again with every key held and sorted.
  options.stream = true;
  auto produce = [&](const std::function<Status(NewKey &&)>& emit) -> Status {
    Status failed;
    auto found = SalvageKeys(db, base, free, [&](const pagestore::SalvagedKey& k) {
      NewKey n;
      n.path = *k.path;
      n.key = std::string(k.key.str());
      n.bucket = k.value.absent();
      if (!n.bucket) n.value = std::string(k.value.str());
      n.sequence = k.sequence;
      n.rank = static_cast<int>(k.source);
      failed = emit(std::move(n));
      return failed.ok();
    });
    if (!found.ok()) return found.status();
    report = std::move(*found);
    // Known once the salvage ran; the tree writer takes them at the end.
    options.rootSequence = base.empty() ? report.rootSequence : 0;
    options.txid = report.newestTxid == 0 ? 1 : report.newestTxid;
    return failed;
  };
  auto written = WriteNewDb(&db, target, produce, options);
  if (!written.ok()) return written.status();
  return SalvageDbResult{std::move(report), std::move(*written)};
}

}  // namespace vorn::explorer
