// The explorer's errors that more than one of its files hands out.
#pragma once

#include "base/status.h"
#include "pagestore/tx.h"

namespace vorn::explorer {

// The path no longer leads to a bucket: the controller changed the file
// since the user entered it (buckets deleted), or the file is damaged.
// "current bucket not found"
const Status& ErrBucketGone();

// The current bucket holds no key of that name: "key not found".
const Status& ErrKeyNotFound();
// The key names a nested bucket where a value was asked for: "is a bucket".
const Status& ErrIsABucket();

// Damage met by the store wins over what a query concluded from the absent
// results it got.
Status DamageOr(pagestore::Tx& tx, const Status& otherwise);

// A watcher stopped a comparison of two buckets (diff.h): "the comparison
// was stopped".
const Status& ErrComparisonStopped();

}  // namespace vorn::explorer
