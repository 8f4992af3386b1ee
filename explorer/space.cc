// The space query: the measure, the current bucket found among its records,
// and the ranking of the buckets below it.
#include "explorer/space.h"

#include <algorithm>
#include <cstddef>

#include "explorer/errors.h"
#include "explorer/state.h"

namespace vorn::explorer {

namespace {

// The record of the bucket at path, following parents' indices: records
// come each before its nested buckets, so a child lies after its parent.
std::optional<size_t> RecordAt(const pagestore::SpaceReport& r,
                               const std::vector<std::string>& path) {
  size_t at = 0;
  for (const std::string& name : path) {
    size_t j = at + 1;
    while (j < r.buckets.size() && !(r.buckets[j].parent == at && r.buckets[j].name == name)) ++j;
    if (j == r.buckets.size()) return std::nullopt;
    at = j;
  }
  return at;
}

}  // namespace

std::vector<size_t> SpaceView::Ranked(size_t limit) const {
  // Records come each before the buckets nested in it, so those below the
  // current one follow it in one run.
  std::vector<size_t> below(BucketsBelow());
  for (size_t i = 0; i < below.size(); ++i) below[i] = current + i;
  auto more = [this](size_t a, size_t b) {
    const uint64_t x = report.buckets[a].allocBytes, y = report.buckets[b].allocBytes;
    return x != y ? x > y : a < b;
  };
  const size_t shown = limit == 0 ? below.size() : std::min(limit, below.size());
  std::partial_sort(below.begin(), below.begin() + static_cast<std::ptrdiff_t>(shown), below.end(),
                    more);
  below.resize(shown);
  return below;
}

size_t SpaceView::BucketsBelow() const { return report.buckets[current].totalBuckets; }

Result<SpaceView> State::Space() {
  SpaceView view;
  Status st = Read([&](pagestore::Tx& tx) -> Status {
    // One walk measures the pages and feeds the compacting writer in its
    // counting mode (nothing is written); damage is in the report.
    Result<pagestore::SpaceReport> measured = pagestore::MeasureSpace(tx);
    if (!measured.ok()) return measured.status();
    std::optional<size_t> at = RecordAt(*measured, path_);
    if (!at) {
      // Below damage the walk found no record of the current bucket.
      if (!measured->damage.empty()) return measured->damage.front().error;
      return ErrBucketGone();
    }
    view.report = std::move(*measured);
    view.current = *at;
    view.compactedBytes = view.report.compactedBytes;
    return Status::OK();
  });
  if (!st.ok()) return st;
  return view;
}

}  // namespace vorn::explorer
