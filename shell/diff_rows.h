// The rows of diff and watch: a difference as the text layout's line
// (PATH  KEY  KIND and the values as a listing shows them) and as the
// machine formats' fields, and a difference held past its read.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "explorer/diff.h"
#include "explorer/state.h"
#include "explorer/entry_list.h"
#include "explorer/type_labels.h"
#include "explorer/value_text.h"
#include "shell/listing.h"
#include "shell/machine.h"
#include "shell/text.h"

namespace vorn::shell {

using machine::Record;

// "added", "removed" or "changed".
std::string_view KindName(explorer::DiffKind kind);

// A difference held past its read transaction (watch prints a step's rows
// once the step is known good).
struct OwnedSide {
  bool present = false, bucket = false;
  std::string stored;
  int64_t keys = 0;
};
struct OwnedRow {
  std::vector<std::string> path;
  std::string key;
  explorer::DiffKind kind;
  OwnedSide older, newer;
};

OwnedSide Own(const explorer::DiffSide& s);
explorer::DiffSide View(const OwnedSide& s);

// The columns of diff's records (keysOnly: path, key, change alone), and
// of watch's, which begin with the step's txid, seen and merged_from.
const std::vector<std::string_view>& DiffColumns(bool keysOnly, bool watch);

// A difference as a row's fields, after those already in out: path, key,
// change, then (unless keysOnly) each side as a stored value named "old" or
// "new" with its bucket's key count ("old_keys"), or as nulls when absent.
// The fields point into r.
void AppendDiffFields(Record& out, const explorer::DiffRow& r, bool keysOnly);
// The difference a row of AppendDiffFields holds; it points into the row.
explorer::DiffRow DiffRowOf(const Record& row);

// Rows as text: PATH  KEY  KIND  and the values as a listing shows them.

class TextRows {
 public:
  TextRows(const explorer::State& state, bool keysOnly) : state_(state), keysOnly_(keysOnly) {}

  std::string Line(const explorer::DiffRow& r) {
    std::string line = ShownOnOut(PathText(r.path), false);
    line += "  ";
    line += ShownOnOut(r.key.str(), false);
    line += "  ";
    line += KindName(r.kind);
    if (!keysOnly_) {
      const bool sameType = r.older.present && r.newer.present && !r.older.bucket &&
                            !r.newer.bucket &&
                            explorer::GetTypeAndValue(r.older.stored).first ==
                                explorer::GetTypeAndValue(r.newer.stored).first;
      if (r.older.present) AppendSide(line, r.older, !sameType, older_);
      if (r.older.present && r.newer.present) line += "  ->";
      if (r.newer.present) AppendSide(line, r.newer, !sameType, newer_);
    }
    line += '\n';
    return line;
  }

 private:
  void AppendSide(std::string& line, const explorer::DiffSide& s, bool withType,
                  std::string& storage) {
    line += "  ";
    if (s.bucket) {
      line += "bucket (" + std::to_string(s.keys) + (s.keys == 1 ? " key)" : " keys)");
      return;
    }
    auto [tag, payload] = explorer::GetTypeAndValue(s.stored);
    std::optional<codec::Undecodable> undecodable;
    explorer::Entry e;
    e.Type = tag;
    e.TypeString = explorer::TypeLabel(tag);
    e.HasValue = true;
    e.ValueString = explorer::ListingValueTextView(tag, payload, storage, &undecodable);
    state_.ReportUndecodable(undecodable);
    if (withType) {
      line += TypeCell(e);
      line += ' ';
    }
    AppendValueCell(line, ShownOnOut(ValueCellText(e).substr(0, explorer::kKeptValueBytes), true));
  }

  const explorer::State& state_;
  bool keysOnly_;
  std::string older_, newer_;
};

}  // namespace vorn::shell
