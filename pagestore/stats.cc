// Adding up statistics records.
#include "pagestore/stats.h"

#include <algorithm>

namespace vorn::pagestore {

// Each field is a plain, unsynchronised int64_t sum, so threads adding into the same record need
// their own locking; a default record, all zeros, is a neutral start.
void TxStats::add(const TxStats& o) {
  PageCount += o.PageCount;
  PageAlloc += o.PageAlloc;
  CursorCount += o.CursorCount;
  NodeCount += o.NodeCount;
  NodeDeref += o.NodeDeref;
  Rebalance += o.Rebalance;
  RebalanceTime += o.RebalanceTime;
  Split += o.Split;
  Spill += o.Spill;
  SpillTime += o.SpillTime;
  Write += o.Write;
  WriteTime += o.WriteTime;
}

void BucketStats::Add(const BucketStats& o) {
  BranchPageN += o.BranchPageN;
  BranchOverflowN += o.BranchOverflowN;
  LeafPageN += o.LeafPageN;
  LeafOverflowN += o.LeafOverflowN;
  KeyN += o.KeyN;
  // The larger value wins: adding a record of depth 3 to one of depth 2 leaves 3, where a sum
  // would give 5.
  Depth = std::max(Depth, o.Depth);
  BranchAlloc += o.BranchAlloc;
  BranchInuse += o.BranchInuse;
  LeafAlloc += o.LeafAlloc;
  LeafInuse += o.LeafInuse;
  BucketN += o.BucketN;
  InlineBucketN += o.InlineBucketN;
  InlineBucketInuse += o.InlineBucketInuse;
}

}  // namespace vorn::pagestore
