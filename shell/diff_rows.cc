#include "shell/diff_rows.h"

namespace vorn::shell {

std::string_view KindName(explorer::DiffKind kind) {
  switch (kind) {
    case explorer::DiffKind::Added:
      return "added";
    case explorer::DiffKind::Removed:
      return "removed";
    case explorer::DiffKind::Changed:
      return "changed";
  }
  return "";
}

OwnedSide Own(const explorer::DiffSide& s) {
  return OwnedSide{s.present, s.bucket, s.present && !s.bucket ? std::string(s.stored.str()) : "",
                   s.keys};
}
explorer::DiffSide View(const OwnedSide& s) {
  return explorer::DiffSide{s.present, s.bucket,
                            s.present && !s.bucket ? ByteView::Of(s.stored) : ByteView(), s.keys};
}

const std::vector<std::string_view>& DiffColumns(bool keysOnly, bool watch) {
  static const std::vector<std::string_view> kFull = {
      "path",     "key",      "change",  "old_type",  "old_tag", "old_value",
      "old_keys", "new_type", "new_tag", "new_value", "new_keys"};
  static const std::vector<std::string_view> kKeys = {"path", "key", "change"};
  static const std::vector<std::string_view> kWatchFull = [] {
    std::vector<std::string_view> c = {"txid", "seen", "merged_from"};
    c.insert(c.end(), kFull.begin(), kFull.end());
    return c;
  }();
  static const std::vector<std::string_view> kWatchKeys = {"txid", "seen", "merged_from",
                                                           "path", "key",  "change"};
  return watch ? (keysOnly ? kWatchKeys : kWatchFull) : (keysOnly ? kKeys : kFull);
}

}  // namespace vorn::shell
