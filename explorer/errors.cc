#include "explorer/errors.h"

#include "base/named_error.h"

namespace vorn::explorer {

VORN_NAMED_ERROR(ErrBucketGone, NotFound, "current bucket not found")
VORN_NAMED_ERROR(ErrComparisonStopped, Busy, "the comparison was stopped")
VORN_NAMED_ERROR(ErrKeyNotFound, NotFound, "key not found")
VORN_NAMED_ERROR(ErrIsABucket, InvalidArgument, "is a bucket")

Status DamageOr(pagestore::Tx& tx, const Status& otherwise) {
  return tx.err().ok() ? otherwise : tx.err();
}

}  // namespace vorn::explorer
