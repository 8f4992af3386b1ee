#include "explorer/salvage.h"

#include "pagestore/tx.h"

namespace vorn::explorer {

Result<pagestore::SalvageReport> SalvageKeys(
    pagestore::DB& db, const std::vector<std::string>& base, bool free,
    const std::function<bool(const pagestore::SalvagedKey&)>& sink) {
  pagestore::SalvageOptions options;
  options.base = base;
  options.free = free;
  pagestore::SalvageReport report;
  Status s = db.View([&](pagestore::Tx& tx) -> Status {
    auto r = pagestore::Salvage(tx, options, sink);
    if (!r.ok()) return r.status();
    report = std::move(*r);
    return Status::OK();
  });
  if (!s.ok()) return s;
  return report;
}

Result<SalvageDbResult> SalvageToNewDb(pagestore::DB& db, const std::vector<std::string>& base,
                                       bool free, const std::string& target, bool replace) {
  std::vector<NewKey> keys;
  auto report = SalvageKeys(db, base, free, [&](const pagestore::SalvagedKey& k) {
    NewKey n;
    n.path = *k.path;
    n.key = std::string(k.key.str());
    n.bucket = k.value.absent();
    if (!n.bucket) n.value = std::string(k.value.str());
    n.sequence = k.sequence;
    n.rank = static_cast<int>(k.source);
    keys.push_back(std::move(n));
    return true;
  });
  if (!report.ok()) return report.status();
  SortNewKeys(keys);
  NewDbOptions options;
  options.pageSize = static_cast<uint32_t>(db.pageSize());
  options.rootSequence = base.empty() ? report->rootSequence : 0;
  options.txid = report->newestTxid == 0 ? 1 : report->newestTxid;
  options.replace = replace;
  auto written = WriteNewDb(&db, target, keys, options);
  if (!written.ok()) return written.status();
  return SalvageDbResult{std::move(*report), std::move(*written)};
}

}  // namespace vorn::explorer
