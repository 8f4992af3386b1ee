// The store's named errors: fixed kinds and texts, made once so that handing
// one out never allocates.
#include "pagestore/errors.h"

#include <string>

#include "base/named_error.h"
#include "pagestore/db.h"

namespace vorn::pagestore {

VORN_NAMED_ERROR(ErrDatabaseNotOpen, InvalidArgument, "database not open")
VORN_NAMED_ERROR(ErrInvalid, Corruption, "invalid database")
VORN_NAMED_ERROR(ErrVersionMismatch, Corruption, "version mismatch")
VORN_NAMED_ERROR(ErrChecksum, Corruption, "checksum error")
VORN_NAMED_ERROR(ErrTimeout, Busy, "timeout")
VORN_NAMED_ERROR(ErrTxClosed, InvalidArgument, "tx closed")
VORN_NAMED_ERROR(ErrNotRegularFile, InvalidArgument, "not a regular file")
VORN_NAMED_ERROR(ErrLiveEmptyFile, InvalidArgument,
                 "empty file: live mode never initialises a database")
VORN_NAMED_ERROR(ErrChangedDuringEveryRead, Busy,
                 "the database changed during every read (" + std::to_string(liveTries) + " tries)")

const ErrorId kFileShrank{"file shrank"};

}  // namespace vorn::pagestore
