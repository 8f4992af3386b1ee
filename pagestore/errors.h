// The store's named errors. Each is one value made once; compare with
// Status::Is(). Texts are fixed.
#pragma once

#include "base/status.h"

namespace vorn::pagestore {

const Status& ErrDatabaseNotOpen();  // "database not open"
const Status& ErrInvalid();          // "invalid database"
const Status& ErrVersionMismatch();  // "version mismatch"
const Status& ErrChecksum();         // "checksum error"
const Status& ErrTimeout();          // "timeout"
const Status& ErrTxClosed();         // "tx closed"
// The path names a device, pipe, socket or kernel pseudo-file, never a
// database: "not a regular file".
const Status& ErrNotRegularFile();
// Live store only.
const Status& ErrLiveEmptyFile();           // "empty file: live mode never initialises a database"
const Status& ErrChangedDuringEveryRead();  // "the database changed during every read (5 tries)"

}  // namespace vorn::pagestore
