// The store's named errors: fixed kinds and texts, made once so that handing
// one out never allocates.
#include "pagestore/errors.h"

namespace vorn::pagestore {

#define VORN_NAMED_ERROR(name, kind, text)      \
  const Status& name() {                        \
    static const Status kError = Status::kind(text); \
    return kError;                              \
  }

VORN_NAMED_ERROR(ErrDatabaseNotOpen, InvalidArgument, "database not open")
VORN_NAMED_ERROR(ErrInvalid, Corruption, "invalid database")
VORN_NAMED_ERROR(ErrVersionMismatch, Corruption, "version mismatch")
VORN_NAMED_ERROR(ErrChecksum, Corruption, "checksum error")
VORN_NAMED_ERROR(ErrTimeout, Busy, "timeout")
VORN_NAMED_ERROR(ErrTxClosed, InvalidArgument, "tx closed")
VORN_NAMED_ERROR(ErrNotRegularFile, InvalidArgument, "not a regular file")

#undef VORN_NAMED_ERROR

}  // namespace vorn::pagestore
