// A value written in pieces as it is read, never held whole, from a read
// that a live store may make again on a newer state. What was written
// cannot be taken back: each piece goes out only once the state it was
// read from is seen to be still the newest (on a locked store it always
// is). A state that moves on before anything went out has the read made
// again; one that moves on after ends the rest with an error saying how
// much went out.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/status.h"
#include "explorer/value_text.h"
#include "pagestore/tx.h"

namespace vorn::explorer {

class PieceWriter {
 public:
  // what: how the error names the bytes written ("of its text").
  PieceWriter(const TextSink& write, std::string_view what) : write_(write), what_(what) {}

  // Whether pieces already went out of an earlier try of the read: the
  // try then ends at once with Result().
  bool Started() const { return written_ > 0 || !broken_.ok(); }

  // A piece read in tx. It is copied first (it may be a view of pages a
  // writer is about to reuse), then written if the state still holds.
  // False: the state moved on, the piece and any after it are not written.
  bool Put(pagestore::Tx& tx, std::string_view piece);
  // The same for a piece the caller already copied out of the mapping.
  bool PutCopied(pagestore::Tx& tx, std::string_view piece);
  // A read error met after pieces went out: it ends the rest, whatever a
  // read again would find.
  Status Fail(const Status& error);

  // The end of one try of the read: ok; busy, to read again, when the state
  // moved on before anything was written; or the error that ends the rest.
  Status EndTry();
  // What the whole read came to once pieces went out: ok, or the error.
  const Status& Result() const { return broken_; }

 private:
  const TextSink& write_;
  std::string_view what_;
  std::string held_;
  uint64_t written_ = 0;
  bool moved_ = false;  // in this try, before anything was written
  Status broken_;
};

}  // namespace vorn::explorer
