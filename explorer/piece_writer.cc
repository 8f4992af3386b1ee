#include "explorer/piece_writer.h"

namespace vorn::explorer {

bool PieceWriter::Put(pagestore::Tx& tx, std::string_view piece) {
  if (moved_ || !broken_.ok()) return false;
  held_.assign(piece.data(), piece.size());
  return PutCopied(tx, held_);
}

bool PieceWriter::PutCopied(pagestore::Tx& tx, std::string_view piece) {
  if (moved_ || !broken_.ok()) return false;
  if (!tx.ReadsNewestState()) {
    if (written_ == 0) {
      moved_ = true;
    } else {
      broken_ = Status::Busy("the database changed while the value was written, after " +
                             std::to_string(written_) + " bytes " + std::string(what_));
    }
    return false;
  }
  write_(piece);
  written_ += piece.size();
  return true;
}

Status PieceWriter::Fail(const Status& error) {
  if (written_ > 0 && broken_.ok()) broken_ = error;
  return error;
}

Status PieceWriter::EndTry() {
  if (moved_ && written_ == 0) {
    moved_ = false;
    return Status::Busy("the state moved on before the value was written");
  }
  return broken_;
}

}  // namespace vorn::explorer
