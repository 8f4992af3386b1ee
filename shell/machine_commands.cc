#include "shell/machine_commands.h"

#include <memory>
#include <vector>

#include "console/duration.h"
#include "console/output.h"
#include "explorer/errors.h"
#include "explorer/value_text.h"
#include "shell/check.h"
#include "shell/command_table.h"
#include "shell/commands.h"
#include "shell/find.h"
#include "shell/handlers.h"
#include "shell/listing.h"
#include "shell/machine.h"
#include "shell/text.h"

namespace vorn::shell {

using machine::Record;

namespace {

constexpr std::string_view kKeyHex = "--key-hex";

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// Splits at runs of white space.
std::vector<std::string_view> Words(std::string_view s) {
  std::vector<std::string_view> words;
  for (size_t i = 0; i < s.size();) {
    if (IsSpace(s[i])) {
      ++i;
      continue;
    }
    size_t j = i;
    while (j < s.size() && !IsSpace(s[j])) ++j;
    words.push_back(s.substr(i, j - i));
    i = j;
  }
  return words;
}

// A key as an error names it: as typed, and in hex when it is not valid
// UTF-8 (or holds control characters a log line would escape).
std::string KeyInError(const std::string& key) {
  std::string out = ShownOnErr(machine::LossyUtf8(key), false);
  if (!machine::IsValidUtf8(key) || out != key) {
    out += " (hex ";
    machine::AppendHex(out, key);
    out += ")";
  }
  return out;
}

Status NamingKey(const Status& st, const std::string& key) {
  if (st.ok()) return st;
  if (st.Is(explorer::ErrKeyNotFound()))
    return Status::NotFound("key not found: " + KeyInError(key));
  if (st.Is(explorer::ErrIsABucket())) {
    return Status::InvalidArgument("key names a bucket, not a value: " + KeyInError(key));
  }
  return st;
}

int Nibble(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

Record Head(std::string_view command, const explorer::State& state) {
  return {machine::Label("command", command), machine::Path("path", state.Path())};
}

}  // namespace

std::optional<std::string> DecodeHex(std::string_view hex) {
  if (hex.size() % 2 != 0) return std::nullopt;
  std::string out;
  out.reserve(hex.size() / 2);
  for (size_t i = 0; i < hex.size(); i += 2) {
    const int hi = Nibble(hex[i]), lo = Nibble(hex[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out.push_back(static_cast<char>(hi << 4 | lo));
  }
  return out;
}

std::string KeyArgument(std::string_view args) {
  const std::string_view arg = TrimSpace(args);
  if (arg.substr(0, kKeyHex.size()) == kKeyHex && arg.size() > kKeyHex.size()) {
    const char after = arg[kKeyHex.size()];
    if (after == '=' || IsSpace(after)) {
      if (auto key = DecodeHex(TrimSpace(arg.substr(kKeyHex.size() + 1)))) return *key;
    }
  }
  return std::string(arg);
}

// ---------------------------------------------------------------------------
// format

Outcome SetFormat(explorer::State&, CommandRegistry& registry, std::string_view args) {
  const std::string_view name = TrimSpace(args);
  if (name.empty()) {
    console::Out(std::string(FormatName(registry.session.format)) + "\n");
    return Status::OK();
  }
  const std::optional<OutputFormat> format = ParseFormatName(name);
  if (!format) {
    return Status::InvalidArgument("unknown format: " + ShownOnErr(name, false) +
                                   " (text, json, jsonl, csv or tsv)");
  }
  registry.session.format = *format;
  return Status::OK();
}

// ---------------------------------------------------------------------------
// get

Outcome GetPayload(explorer::State& state, CommandRegistry&, std::string_view args) {
  std::string_view rest = TrimSpace(args);
  bool hex = false, text = false;
  for (bool more = true; more;) {
    more = false;
    for (const std::string_view option : {std::string_view("--hex"), std::string_view("--text")}) {
      const char after = rest.size() > option.size() ? rest[option.size()] : ' ';
      if (!rest.starts_with(option) || (after != ' ' && after != '\t')) continue;
      (option == "--hex" ? hex : text) = true;
      rest = TrimSpace(rest.substr(option.size()));
      more = true;
    }
  }
  const std::string key = KeyArgument(rest);
  if (key.empty() || (hex && text)) {
    return Status::InvalidArgument(
        "usage: get [--hex | --text] KEY | get [--hex | --text] --key-hex HEX");
  }
  if (text) return NamingKey(WriteValueLine(state, key, true), key);
  std::string hexText;
  Status st = state.WritePayload(key, [&](std::string_view piece) {
    if (!hex) return console::Out(piece);
    hexText.clear();
    machine::AppendHex(hexText, piece);
    console::Out(hexText);
  });
  if (!st.ok()) return NamingKey(st, key);
  if (hex) console::Out("\n");
  return Status::OK();
}

console::SuggestionList GetSuggester(explorer::State& state, const console::InputDocument& d) {
  const size_t lastSpace = d.Text.rfind(' ');
  if (lastSpace != std::string::npos && d.Text.compare(lastSpace + 1, 1, "-") == 0) {
    return RowOptionSuggester(state, d);
  }
  return KeySuggester(state, d);
}

// ---------------------------------------------------------------------------
// list ranges

Result<explorer::State::KeyRange> ParseListRange(std::string_view args) {
  explorer::State::KeyRange range;
  const std::vector<std::string_view> words = Words(args);
  for (size_t i = 0; i < words.size(); ++i) {
    std::optional<std::string>* target = words[i] == "--prefix" ? &range.prefix
                                         : words[i] == "--from" ? &range.from
                                         : words[i] == "--to"   ? &range.to
                                                                : nullptr;
    if (target == nullptr) continue;
    const std::string option(words[i]);
    if (i + 1 >= words.size()) return Status::InvalidArgument(option + " needs a key");
    std::string_view value = words[++i];
    if (value == kKeyHex) {
      if (i + 1 >= words.size())
        return Status::InvalidArgument(option + " --key-hex needs hex digits");
      value = words[++i];
    } else if (value.substr(0, kKeyHex.size() + 1) == "--key-hex=") {
      value = value.substr(kKeyHex.size() + 1);
    } else {
      *target = std::string(value);
      continue;
    }
    auto bytes = DecodeHex(value);
    if (!bytes)
      return Status::InvalidArgument(option + ": invalid hex: " + ShownOnErr(value, false));
    *target = std::move(*bytes);
  }
  return range;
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
  // Counts a key taken; whether the scan goes on.
  bool TakeAndGoOn() {
    ++taken;
    return limit <= 0 || taken < limit;
  }
};

Status ListMachine(explorer::State& state, OutputFormat format, std::string_view command,
                   const explorer::State::KeyRange& range, int64_t skip, int64_t limit) {
  machine::Renderer out(format, state.live());
  const Record head = Head(command, state);
  static const std::vector<std::string_view> kColumns = {"key", "type", "tag", "value"};
  SkipAndLimit page{skip, limit};
  Record row;
  std::string text;
  auto begin = [&] {
    out.BeginRows(head, kColumns);
    page.Reset();
  };
  begin();
  Status st = state.ScanCurrent(
      range,
      [&](ByteView key, ByteView value) {
        if (page.Skipped()) return true;
        // One key past the limit is looked at, to say whether more follow.
        if (page.Full()) return false;
        row.clear();
        row.push_back(machine::Bytes("key", key.str()));
        std::optional<codec::Undecodable> undecodable;
        machine::AppendValueFields(row, value, text, &undecodable);
        state.ReportUndecodable(undecodable);
        out.Row(row);
        ++page.taken;
        return true;
      },
      [&] {
        out.Restart();
        begin();
      });
  if (!st.ok()) return st;
  // A cut listing says so: the keys passed over, the limit, and whether
  // keys follow the last row.
  out.EndRows({machine::Int("skipped", page.skipped),
               page.limit > 0 ? machine::Int("limit", page.limit) : machine::Null("limit"),
               machine::Bool("more", page.more)});
  out.Finish();
  return Status::OK();
}

Status ListRangeText(explorer::State& state, const explorer::State::KeyRange& range, int64_t skip,
                     int64_t limit) {
  explorer::EntryList rows;
  SkipAndLimit page{skip, limit};
  std::string storage;
  auto reset = [&] {
    rows = explorer::EntryList();
    page.Reset();
  };
  Status st = state.ScanCurrent(
      range,
      [&](ByteView key, ByteView value) {
        if (page.Skipped()) return true;
        auto [tag, payload] = explorer::GetTypeAndValue(value);
        std::optional<codec::Undecodable> undecodable;
        bool cut = false;
        const auto text = explorer::KeptListingValueText(tag, payload, storage, &cut, &undecodable);
        state.ReportUndecodable(undecodable);
        rows.Add(key.str(), tag, value.present(), text, cut);
        return page.TakeAndGoOn();
      },
      reset);
  if (!st.ok()) return st;
  PrintListingRows(rows, skip, limit);
  return Status::OK();
}

// ---------------------------------------------------------------------------
// single answers

Status CountMachine(explorer::State& state, OutputFormat format) {
  auto count = state.CurrentBucketKeyCount();
  if (!count.ok()) return count.status();
  machine::Renderer out(format, false);
  Record r = Head("count", state);
  r.push_back(machine::Int("count", *count));
  out.Single(r);
  out.Finish();
  return Status::OK();
}

Status PathMachine(explorer::State& state, OutputFormat format) {
  machine::Renderer out(format, false);
  out.Single(Head("pwd", state));
  out.Finish();
  return Status::OK();
}

Status ShowMachine(explorer::State& state, OutputFormat format, const std::string& key) {
  machine::Renderer out(format, state.live());
  std::string text;
  Status st = state.WithStored(key, [&](ByteView stored) -> Status {
    out.Restart();  // a live store may read again
    Record r = Head("show", state);
    r.push_back(machine::Bytes("key", key));
    std::optional<codec::Undecodable> undecodable;
    machine::AppendValueFields(r, stored, text, &undecodable);
    state.ReportUndecodable(undecodable);
    out.Single(r);
    return Status::OK();
  });
  if (!st.ok()) return NamingKey(st, key);
  out.Finish();
  return Status::OK();
}

Status BucketStatsMachine(explorer::State& state, OutputFormat format) {
  auto stats = state.BucketStats();
  if (!stats.ok()) return stats.status();
  const pagestore::BucketStats& b = *stats;
  using machine::Int;
  const Record figures = {Int("BranchPageN", b.BranchPageN),
                          Int("BranchOverflowN", b.BranchOverflowN),
                          Int("LeafPageN", b.LeafPageN),
                          Int("LeafOverflowN", b.LeafOverflowN),
                          Int("KeyN", b.KeyN),
                          Int("Depth", b.Depth),
                          Int("BranchAlloc", b.BranchAlloc),
                          Int("BranchInuse", b.BranchInuse),
                          Int("LeafAlloc", b.LeafAlloc),
                          Int("LeafInuse", b.LeafInuse),
                          Int("BucketN", b.BucketN),
                          Int("InlineBucketN", b.InlineBucketN),
                          Int("InlineBucketInuse", b.InlineBucketInuse)};
  Record r = Head("stats-bucket", state);
  r.push_back(machine::Object("stats", figures));
  machine::Renderer out(format, false);
  out.Single(r);
  out.Finish();
  return Status::OK();
}

Status DbStatsMachine(explorer::State& state, OutputFormat format) {
  const pagestore::Stats s = state.DbStats();
  const pagestore::TxStats& t = s.TxStats;
  using machine::Int;
  // Durations in nanoseconds.
  Record figures = {Int("FreePageN", s.FreePageN),
                    Int("PendingPageN", s.PendingPageN),
                    Int("FreeAlloc", s.FreeAlloc),
                    Int("FreelistInuse", s.FreelistInuse),
                    Int("TxN", s.TxN),
                    Int("OpenTxN", s.OpenTxN),
                    Int("TxStats.PageCount", t.PageCount),
                    Int("TxStats.PageAlloc", t.PageAlloc),
                    Int("TxStats.CursorCount", t.CursorCount),
                    Int("TxStats.NodeCount", t.NodeCount),
                    Int("TxStats.NodeDeref", t.NodeDeref),
                    Int("TxStats.Rebalance", t.Rebalance),
                    Int("TxStats.RebalanceTimeNs", t.RebalanceTime),
                    Int("TxStats.Split", t.Split),
                    Int("TxStats.Spill", t.Spill),
                    Int("TxStats.SpillTimeNs", t.SpillTime),
                    Int("TxStats.Write", t.Write),
                    Int("TxStats.WriteTimeNs", t.WriteTime)};
  if (state.live()) {
    const auto read = state.LastReadTxid();
    figures.push_back(read ? machine::Uint("TxID", *read) : machine::Null("TxID"));
  }
  Record r = {machine::Label("command", "stats-db"), machine::Object("stats", figures)};
  machine::Renderer out(format, false);
  out.Single(r);
  out.Finish();
  return Status::OK();
}

void CheckMachine(const pagestore::CheckReport& c, OutputFormat format) {
  std::vector<Record> meta;
  std::vector<std::string> metaErrors;
  metaErrors.reserve(2);
  for (int i = 0; i < 2; ++i) {
    const pagestore::CheckedMeta& m = c.meta[i];
    metaErrors.push_back(m.status.ok() ? "" : m.status.message());
    meta.push_back(
        {machine::Int("page", i), machine::Uint("txid", m.txid_),
         machine::Bool("ok", m.status.ok()),
         m.status.ok() ? machine::Null("error") : machine::Bytes("error", metaErrors.back()),
         machine::Bool("in_use", c.inUse == i)});
  }
  using machine::Uint;
  const Record summary = {Uint("high_water", c.highWater),
                          Uint("meta_pages", c.metaPages),
                          Uint("freelist_pages", c.freelistPages),
                          Uint("branch_pages", c.branchPages),
                          Uint("leaf_pages", c.leafPages),
                          Uint("overflow_pages", c.overflowPages),
                          Uint("free_pages", c.freePages),
                          Uint("keys", c.keys),
                          Uint("buckets", c.buckets),
                          Uint("inline_buckets", c.inlineBuckets)};
  std::vector<Record> problems;
  for (const pagestore::CheckProblem& p : c.problems) {
    problems.push_back({p.HasPage() ? Uint("page", p.page()) : machine::Null("page"),
                        p.inBucket ? machine::Path("bucket", p.bucket) : machine::Null("bucket"),
                        machine::Bytes("message", p.text())});
  }
  const Record r = {machine::Label("command", "check"),   machine::Bool("ok", c.ok()),
                    machine::Array("meta", meta),         machine::Label("in_use_why", c.inUseWhy),
                    machine::Object("summary", summary),  machine::Array("problems", problems),
                    Uint("problem_count", c.problemCount)};
  machine::Renderer out(format, false);
  out.Single(r);
  out.Finish();
}

// ---------------------------------------------------------------------------
// walks

namespace {

class TreeRows : public explorer::OutlineSink {
 public:
  TreeRows(machine::Renderer& out, const Record& head) : out_(out), head_(head) { Begin(); }
  static const std::vector<std::string_view>& Columns() {
    static const std::vector<std::string_view> kColumns = {"kind", "path",    "level",
                                                           "keys", "buckets", "more"};
    return kColumns;
  }
  void Bucket(const explorer::OutlineLine& line) override {
    if (byLevel_.size() <= line.level) byLevel_.resize(line.level + 1);
    byLevel_[line.level] = line.path;
    out_.Row({machine::Label("kind", "bucket"), machine::Path("path", line.path),
              machine::Uint("level", line.level), machine::Int("keys", line.keys),
              machine::Int("buckets", line.buckets), machine::Null("more")});
  }
  void More(size_t level, int64_t more) override {
    static const std::vector<std::string> kNone;
    const std::vector<std::string>& parent =
        level >= 1 && level - 1 < byLevel_.size() ? byLevel_[level - 1] : kNone;
    out_.Row({machine::Label("kind", "more"), machine::Path("path", parent),
              machine::Uint("level", level - 1), machine::Null("keys"), machine::Null("buckets"),
              machine::Int("more", more)});
  }
  void Damage(const std::vector<std::string>& path, size_t, const Status& error) override {
    damage_.emplace_back(ShownOnErr(PathText(path), false) + ": " + error.message());
  }
  void Restart() override {
    out_.Restart();
    damage_.clear();
    Begin();
  }
  const std::vector<std::string>& damage() const { return damage_; }

 private:
  void Begin() { out_.BeginRows(head_, Columns()); }
  machine::Renderer& out_;
  const Record& head_;
  std::vector<std::vector<std::string>> byLevel_;
  std::vector<std::string> damage_;
};

class FindRows : public explorer::KeyVisitor {
 public:
  FindRows(const explorer::State& state, const FindOptions& opts, machine::Renderer& out,
           const Record& head)
      : state_(state), opts_(opts), out_(out), head_(head), needle_(opts.text) {
    Begin();
  }
  int64_t hits() const { return hits_; }
  int64_t buckets() const { return buckets_; }
  const std::vector<std::string>& damage() const { return damage_; }

  void EnterBucket(const std::vector<std::string>&) override { ++buckets_; }

  explorer::WalkStep Key(const std::vector<std::string>& path, ByteView key,
                         ByteView value) override {
    // The same match as the text layout's: the key, or the value's listing text.
    bool hit = opts_.keys && needle_.In(key.str());
    if (!hit && value.present() && opts_.values) {
      auto [tag, payload] = explorer::GetTypeAndValue(value);
      const auto text = explorer::ListingValueTextView(tag, payload, valueText_);
      hit = text && needle_.In(*text);
    }
    if (hit) {
      row_.clear();
      row_.push_back(machine::Path("path", path));
      row_.push_back(machine::Bytes("key", key.str()));
      std::optional<codec::Undecodable> undecodable;
      machine::AppendValueFields(row_, value, datetime_, &undecodable);
      state_.ReportUndecodable(undecodable);
      out_.Row(row_);
      ++hits_;
      if (opts_.limit > 0 && hits_ >= opts_.limit) return explorer::WalkStep::Stop;
    }
    return explorer::WalkStep::Descend;
  }

  void Damage(const std::vector<std::string>& path, const Status& error) override {
    damage_.emplace_back(ShownOnErr(PathText(path), false) + ": " + error.message());
  }

  void Restart() override {
    out_.Restart();
    hits_ = buckets_ = 0;
    damage_.clear();
    Begin();
  }

 private:
  void Begin() {
    static const std::vector<std::string_view> kColumns = {"path", "key", "type", "tag", "value"};
    out_.BeginRows(head_, kColumns);
  }
  const explorer::State& state_;
  const FindOptions& opts_;
  machine::Renderer& out_;
  const Record& head_;
  FoldedSearch needle_;
  std::string valueText_, datetime_;
  Record row_;
  int64_t hits_ = 0, buckets_ = 0;
  std::vector<std::string> damage_;
};

// Damage met by a walk, as error lines once its rows are out, and the
// walk's outcome.
Outcome LogAll(const std::vector<std::string>& messages) {
  for (const std::string& message : messages) console::LogError(message);
  return messages.empty() ? Outcome() : Outcome::Found(Outcome::Finding::kDamage);
}

}  // namespace

Outcome TreeMachine(explorer::State& state, OutputFormat format, int64_t depth, size_t maxShown) {
  machine::Renderer out(format, state.live());
  const Record head = Head("tree", state);
  TreeRows rows(out, head);
  if (Status s = state.Outline(depth, maxShown, rows); !s.ok()) return s;
  out.EndRows({});
  Outcome outcome = LogAll(rows.damage());
  out.Finish();
  return outcome;
}

Outcome FindMachine(explorer::State& state, OutputFormat format, const FindOptions& opts) {
  machine::Renderer out(format, state.live());
  const Record head = Head("find", state);
  FindRows rows(state, opts, out, head);
  if (Status s = state.WalkBelow(rows); !s.ok()) return s;
  out.EndRows(
      {machine::Int("found", rows.hits()), machine::Int("buckets_searched", rows.buckets())});
  Outcome outcome = LogAll(rows.damage());
  out.Finish();
  return outcome;
}

}  // namespace vorn::shell
