#include "shell/diff_rows.h"

#include "shell/rows.h"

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

namespace {

constexpr std::array<std::string_view, 4> kOldNames = {"old_type", "old_tag", "old_value",
                                                       "old_keys"};
constexpr std::array<std::string_view, 4> kNewNames = {"new_type", "new_tag", "new_value",
                                                       "new_keys"};
const ByteView kBucketValue;  // absent: the side is a bucket

void AppendSide(Record& out, const explorer::DiffSide& s, std::string_view name,
                const std::array<std::string_view, 4>& names) {
  if (!s.present) {
    for (std::string_view n : names) out.push_back(machine::Null(n));
    return;
  }
  out.push_back(machine::Stored(name, s.bucket ? kBucketValue : s.stored));
  out.push_back(s.bucket ? machine::Int(names[3], s.keys) : machine::Null(names[3]));
}

explorer::DiffSide SideOf(const Record& row, std::string_view name, std::string_view keys) {
  const machine::Field* stored = FieldNamed(row, name);
  if (stored == nullptr || stored->kind != machine::Field::Kind::Stored) return {};
  const bool bucket = stored->stored->absent();
  const machine::Field* k = FieldNamed(row, keys);
  return explorer::DiffSide{true, bucket, bucket ? ByteView() : *stored->stored,
                            bucket && k != nullptr ? k->i : 0};
}

explorer::DiffKind KindOf(std::string_view name) {
  if (name == "added") return explorer::DiffKind::Added;
  if (name == "removed") return explorer::DiffKind::Removed;
  return explorer::DiffKind::Changed;
}

}  // namespace

void AppendDiffFields(Record& out, const explorer::DiffRow& r, bool keysOnly) {
  out.push_back(machine::Path("path", r.path));
  out.push_back(machine::Bytes("key", r.key.str()));
  out.push_back(machine::Label("change", KindName(r.kind)));
  if (keysOnly) return;
  AppendSide(out, r.older, "old", kOldNames);
  AppendSide(out, r.newer, "new", kNewNames);
}

explorer::DiffRow DiffRowOf(const Record& row) {
  const machine::Field* key = FieldNamed(row, "key");
  return explorer::DiffRow{*FieldNamed(row, "path")->path, ByteView::Of(key->Text()),
                           KindOf(FieldNamed(row, "change")->Text()),
                           SideOf(row, "old", "old_keys"), SideOf(row, "new", "new_keys")};
}

}  // namespace vorn::shell
