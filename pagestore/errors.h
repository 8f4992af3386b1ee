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
const Status& ErrLiveEmptyFile();  // "empty file: live mode never initialises a database"
// "the database changed during every read (N tries)", N being liveTries.
const Status& ErrChangedDuringEveryRead();

// The file shrank under the open store, so that a read met a page it no
// longer holds. The texts vary (the length now, the page met); each such
// error carries this identity: compare with Status::Is(kFileShrank).
extern const ErrorId kFileShrank;

}  // namespace vorn::pagestore
