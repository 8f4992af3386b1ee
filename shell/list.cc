#include "shell/list.h"

#include <memory>
#include <string>
#include <vector>

#include "explorer/entry_list.h"
#include "explorer/value_text.h"
#include "shell/key_args.h"
#include "shell/listing.h"
#include "shell/rows.h"

namespace vorn::shell {

namespace {

const std::vector<std::string_view>& ListColumns() {
  static const std::vector<std::string_view> kColumns = {"key", "type", "tag", "value"};
  return kColumns;
}

// The --skip and --limit of a range scan: keys past the skipped ones are
// taken until the limit (none when 0 or below).
struct SkipAndLimit {
  int64_t skip = 0, limit = 0;
  int64_t skipped = 0, taken = 0;
  bool more = false;  // a key followed the last one taken
  void Reset() {
    skipped = taken = 0;
    more = false;
  }
  // Whether the limit is reached, noting that this key is one more.
  bool Full() {
    more = limit > 0 && taken >= limit;
    return more;
  }
  // Whether this key is one of the skipped ones (and counts it).
  bool Skipped() {
    if (skipped >= skip) return false;
    ++skipped;
    return true;
  }
};

// The rows of a listing read by seeking, for every layout: each key taken
// with its value as stored, as the scan meets it (the cost follows the rows
// listed, and a listing of any length passes in constant memory).
Status ListRows(explorer::State& state, std::string_view command,
                const explorer::State::KeyRange& range, int64_t skip, int64_t limit,
                RowSink& sink) {
  const Record head = {machine::Label("command", command), machine::Path("path", state.Path())};
  sink.Begin(head, ListColumns());
  SkipAndLimit page{skip, limit};
  // One record for every row, refilled: a row costs no allocation.
  Record row = {machine::Bytes("key", ""), machine::Null("value")};
  Status st = state.ScanCurrent(
      range,
      [&](ByteView key, ByteView value) {
        if (page.Skipped()) return true;
        // One key past the limit is looked at, to say whether more follow.
        if (page.Full()) return false;
        row[0] = machine::Bytes("key", key.str());
        row[1] = machine::Stored("value", value);
        sink.Row(row);
        ++page.taken;
        return !RowSink::Stopped();
      },
      [&] {
        sink.Restart();
        page.Reset();
      });
  if (!st.ok()) return st;
  // A cut listing says so: the keys passed over, the limit, and whether
  // keys follow the last row.
  sink.End({machine::Int("skipped", page.skipped),
            page.limit > 0 ? machine::Int("limit", page.limit) : machine::Null("limit"),
            machine::Bool("more", page.more)});
  return Status::OK();
}

// The text layout of rows read by seeking: the Key/Type/Value table of the
// rows chosen, once they are all in (its columns fit the widest cell), and
// the footer naming the skip and limit that chose them.
class ListText : public RowSink {
 public:
  ListText(const explorer::State& state, int64_t skip, int64_t limit)
      : state_(state), skip_(skip), limit_(limit) {}
  void Begin(const Record&, const std::vector<std::string_view>&) override {}
  void Row(const Record& row) override {
    const ByteView& value = *row[1].stored;
    auto [tag, payload] = explorer::GetTypeAndValue(value);
    std::optional<codec::Undecodable> undecodable;
    bool cut = false;
    const auto text = explorer::KeptListingValueText(tag, payload, storage_, &cut, &undecodable);
    state_.ReportUndecodable(undecodable);
    rows_.Add(row[0].Text(), tag, value.present(), text, cut);
  }
  void End(const Record&) override { PrintListingRows(rows_, skip_, limit_); }

 protected:
  void OnDamage(const std::vector<std::string>&, const Status&) override {}
  void OnRestart() override { rows_ = explorer::EntryList(); }

 private:
  const explorer::State& state_;
  int64_t skip_, limit_;
  std::string storage_;
  explorer::EntryList rows_;
};

// A listing in the format in force. The whole bucket's text listing is the
// state's cached entries (the same rows, read once and kept for completion
// and the next listing); every other listing is read by seeking.
Outcome ListIn(explorer::State& state, OutputFormat format, std::string_view command,
               std::string_view args, int64_t skip, int64_t limit) {
  Result<explorer::State::KeyRange> range = ParseListRange(args);
  if (!range.ok()) return range.status();
  if (format == OutputFormat::Text && IsWholeBucket(*range)) {
    return ListCurrentBucketWithLimits(state, skip, limit);
  }
  std::unique_ptr<RowSink> sink;
  if (format == OutputFormat::Text) {
    sink = std::make_unique<ListText>(state, skip, limit);
  } else {
    sink = std::make_unique<MachineSink>(format, state.live(), &state);
  }
  return ListRows(state, command, *range, skip, limit, *sink);
}

}  // namespace

Outcome ListCurrentBucket(explorer::State& state, CommandRegistry& registry,
                          std::string_view args) {
  const ListOptions opts = ParseListOptions(args);
  return ListIn(state, registry.session.format, "list", args, opts.skip, opts.limit);
}

Outcome ListCurrentBucketAll(explorer::State& state, CommandRegistry& registry,
                             std::string_view args) {
  return ListIn(state, registry.session.format, "list-all", args, 0, -1);
}

Status ListCurrentBucketWithLimits(explorer::State& state, int64_t skip, int64_t limit) {
  // The entries come first, so that anything decoding them writes precedes
  // the listing.
  auto entries = state.ListEntries();
  if (!entries.ok()) return entries.status();
  PrintListing(**entries, skip, limit);
  return Status::OK();
}

}  // namespace vorn::shell
