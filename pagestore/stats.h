// Statistics records of the store: per transaction, per database, per bucket.
#pragma once

#include <cstdint>

namespace vorn::pagestore {

struct TxStats {
  int64_t PageCount = 0;
  int64_t PageAlloc = 0;
  int64_t CursorCount = 0;
  int64_t NodeCount = 0;
  int64_t NodeDeref = 0;
  int64_t Rebalance = 0;
  int64_t RebalanceTime = 0;  // ns
  int64_t Split = 0;
  int64_t Spill = 0;
  int64_t SpillTime = 0;  // ns
  int64_t Write = 0;
  int64_t WriteTime = 0;  // ns

  void add(const TxStats& other);
};

struct Stats {
  int64_t FreePageN = 0;
  int64_t PendingPageN = 0;
  int64_t FreeAlloc = 0;
  int64_t FreelistInuse = 0;
  int64_t TxN = 0;
  int64_t OpenTxN = 0;
  pagestore::TxStats TxStats;
};

struct BucketStats {
  int64_t BranchPageN = 0;
  int64_t BranchOverflowN = 0;
  int64_t LeafPageN = 0;
  int64_t LeafOverflowN = 0;
  int64_t KeyN = 0;
  int64_t Depth = 0;
  int64_t BranchAlloc = 0;
  int64_t BranchInuse = 0;
  int64_t LeafAlloc = 0;
  int64_t LeafInuse = 0;
  int64_t BucketN = 0;
  int64_t InlineBucketN = 0;
  int64_t InlineBucketInuse = 0;

  // Field-by-field sum, except Depth, which becomes the larger of the two.
  void Add(const BucketStats& other);
};

}  // namespace vorn::pagestore
