// The store's named errors, each made once so that callers can compare them
// by identity.
#include "pagestore/errors.h"

namespace vorn::pagestore {

#define VORN_NAMED_ERROR(name, text)            \
  const Status& name() {                        \
    static const Status kError = Status::Error(text); \
    return kError;                              \
  }

VORN_NAMED_ERROR(ErrDatabaseNotOpen, "database not open")
VORN_NAMED_ERROR(ErrInvalid, "invalid database")
VORN_NAMED_ERROR(ErrVersionMismatch, "version mismatch")
VORN_NAMED_ERROR(ErrChecksum, "checksum error")
VORN_NAMED_ERROR(ErrTimeout, "timeout")
VORN_NAMED_ERROR(ErrTxClosed, "tx closed")
VORN_NAMED_ERROR(ErrDatabaseReadOnly, "database is in read-only mode")

#undef VORN_NAMED_ERROR

}  // namespace vorn::pagestore
