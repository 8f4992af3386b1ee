// The space report of the state the user reads: the whole file measured in
// one read transaction, the buckets at and below the current one ranked by
// the bytes their own pages take, and what a compacted copy would weigh.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "pagestore/space.h"

namespace vorn::explorer {

struct SpaceView {
  pagestore::SpaceReport report;
  size_t current = 0;  // the record of the bucket the user stands in
  // The length of the file backup --compact would write of this state.
  std::optional<uint64_t> compactedBytes;

  // The buckets at and below the current one, the most bytes first (an
  // inline bucket by its value's bytes; ties in walk order), at most
  // `limit` of them (0: all).
  std::vector<size_t> Ranked(size_t limit) const;
  // How many buckets Ranked(0) would give.
  size_t BucketsBelow() const;
};

}  // namespace vorn::explorer
