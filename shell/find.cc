#include "shell/find.h"

#include <memory>
#include <optional>
#include <vector>

#include "console/output.h"
#include "console/pager.h"
#include "explorer/entry_list.h"
#include "explorer/type_labels.h"
#include "explorer/value_text.h"
#include "shell/commands.h"
#include "shell/listing.h"
#include "shell/rows.h"
#include "shell/text.h"
#include "shell/walk_output.h"

namespace vorn::shell {

namespace {

const char kUsage[] = "usage: find [--keys|--values] [--limit n] TEXT";

const std::vector<std::string_view>& FindColumns() {
  static const std::vector<std::string_view> kColumns = {"path", "key", "type", "tag", "value"};
  return kColumns;
}

// The search itself, for every layout: each hit as a row (the bucket's
// path, the key, the value as stored) as it is found, and what the search
// went through as the tail.
class FindRows : public explorer::KeyVisitor {
 public:
  FindRows(const explorer::State& state, const FindOptions& opts, RowSink& sink)
      : state_(state), opts_(opts), sink_(sink), needle_(opts.text) {
    const Record head = {machine::Label("command", "find"), machine::Path("path", state.Path())};
    sink_.Begin(head, FindColumns());
  }

  Record Tail() const {
    return {machine::Int("found", hits_), machine::Int("buckets_searched", buckets_)};
  }

  void EnterBucket(const std::vector<std::string>&) override { ++buckets_; }

  explorer::WalkStep Key(const std::vector<std::string>& path, ByteView key,
                         ByteView value) override {
    bool hit = opts_.keys && needle_.In(key.str());
    // Values are decoded only when they are searched or shown; what the
    // codec rejects is reported as it is met.
    if (value.present() && (hit || opts_.values)) {
      auto [tag, payload] = explorer::GetTypeAndValue(value);
      std::optional<codec::Undecodable> undecodable;
      const std::optional<std::string_view> text =
          explorer::ListingValueTextView(tag, payload, valueText_, &undecodable);
      state_.ReportUndecodable(undecodable);
      if (!hit) hit = text && needle_.In(*text);
    }
    if (hit) {
      sink_.Row({machine::Path("path", path), machine::Bytes("key", key.str()),
                 machine::Stored("value", value)});
      ++hits_;
      if (opts_.limit > 0 && hits_ >= opts_.limit) return explorer::WalkStep::Stop;
    }
    // The user quit the pager: nobody reads the rest.
    if (RowSink::Stopped()) return explorer::WalkStep::Stop;
    return explorer::WalkStep::Descend;
  }

  void Damage(const std::vector<std::string>& path, const Status& error) override {
    sink_.Damage(path, error);
  }

  void Restart() override {
    sink_.Restart();
    hits_ = buckets_ = 0;
  }

 private:
  const explorer::State& state_;
  const FindOptions& opts_;
  RowSink& sink_;
  FoldedSearch needle_;
  std::string valueText_;  // a value's text when it is not its stored bytes
  int64_t hits_ = 0, buckets_ = 0;
};

// The text layout: PATH  KEY  TYPE  VALUE a line, the damage met where it
// was met, then the counts and the limit.
class FindTextLayout : public RowSink {
 public:
  FindTextLayout(bool hold, int64_t limit) : out_(hold), limit_(limit) {}

  void Begin(const Record&, const std::vector<std::string_view>&) override { console::Err("\n"); }

  void Row(const Record& row) override {
    const ByteView& value = *row[2].stored;
    explorer::Entry e;
    e.Name = row[1].Text();
    e.HasValue = value.present();
    e.Type = codec::TypeNil;
    if (e.HasValue) {
      auto [tag, payload] = explorer::GetTypeAndValue(value);
      e.Type = tag;
      if (auto text = explorer::ListingValueTextView(tag, payload, valueText_)) {
        e.ValueString = *text;
      }
    }
    e.TypeString = explorer::TypeLabel(e.Type);
    line_ = ShownOnOut(PathText(*row[0].path), false);
    line_ += "  ";
    line_ += ShownOnOut(e.Name, false);
    line_ += "  ";
    line_ += TypeCell(e);
    line_ += "  ";
    // The cell shows the first 50 bytes: escaping only lengthens a text, so
    // they come from the bytes a listing keeps, however long the value.
    AppendValueCell(line_, ShownOnOut(ValueCellText(e).substr(0, explorer::kKeptValueBytes), true));
    line_ += '\n';
    out_.Out(line_);
  }

  void End(const Record& tail) override {
    out_.Flush();
    console::Err("\n");
    // The footer is a line of standard output, ended there: piped to a file
    // or to wc -l it is not glued to what follows.
    console::Out("found: " + std::to_string(FieldNamed(tail, "found")->i) +
                 ", buckets searched: " + std::to_string(FieldNamed(tail, "buckets_searched")->i) +
                 ", limit: " + (limit_ > 0 ? std::to_string(limit_) : std::string("no limit")) +
                 "\n");
  }

 protected:
  void OnDamage(const std::vector<std::string>& path, const Status& error) override {
    out_.LogError(DamageLine(path, error));
  }
  void OnRestart() override { out_.Restart(); }

 private:
  WalkOutput out_;
  int64_t limit_;
  std::string valueText_, line_;
};

}  // namespace

Result<FindOptions> ParseFindOptions(std::string_view args) {
  FindOptions opts;
  bool keysOnly = false, valuesOnly = false;
  std::string text;
  const std::vector<Word> words = SplitWords(args);
  for (size_t i = 0; i < words.size(); ++i) {
    const Word& w = words[i];
    if (!w.quoted && w.text == "--keys") {
      keysOnly = true;
    } else if (!w.quoted && w.text == "--values") {
      valuesOnly = true;
    } else if (!w.quoted && w.text == "--limit") {
      auto n = IntegerAfter(words, i, "--limit");
      if (!n.ok()) return n.status();
      opts.limit = *n;
    } else {
      if (!text.empty()) text += ' ';
      text += w.text;
    }
  }
  if (text.empty()) return Status::InvalidArgument(kUsage);
  opts.text = std::move(text);
  // Both flags ask for both, as neither does.
  opts.keys = keysOnly || !valuesOnly;
  opts.values = valuesOnly || !keysOnly;
  return opts;
}

Outcome FindText(explorer::State& state, CommandRegistry& registry, std::string_view args) {
  Result<FindOptions> opts = ParseFindOptions(args);
  if (!opts.ok()) return opts.status();
  const OutputFormat format = registry.session.format;
  std::unique_ptr<RowSink> sink;
  if (format == OutputFormat::Text) {
    sink = std::make_unique<FindTextLayout>(state.live(), opts->limit);
  } else {
    sink = std::make_unique<MachineSink>(format, state.live());
  }
  FindRows rows(state, *opts, *sink);
  if (Status s = state.WalkBelow(rows); !s.ok()) return s;
  sink->End(rows.Tail());
  return sink->outcome();
}

}  // namespace vorn::shell
