#include "shell/find.h"

#include <optional>
#include <vector>

#include "console/output.h"
#include "console/pager.h"
#include "explorer/entry_list.h"
#include "explorer/type_labels.h"
#include "explorer/value_text.h"
#include "shell/commands.h"
#include "shell/listing.h"
#include "shell/machine_commands.h"
#include "shell/text.h"
#include "shell/walk_output.h"

namespace vorn::shell {

namespace {

const char kUsage[] = "usage: find [--keys|--values] [--limit n] TEXT";

// Prints each hit as it is found (through `out`) and counts what the search
// went through.
class FindPrinter : public explorer::KeyVisitor {
 public:
  FindPrinter(const explorer::State& state, const FindOptions& opts, WalkOutput& out)
      : state_(state), opts_(opts), out_(out), needle_(opts.text) {}

  int64_t hits() const { return hits_; }
  int64_t buckets() const { return buckets_; }

  void EnterBucket(const std::vector<std::string>&) override { ++buckets_; }

  explorer::WalkStep Key(const std::vector<std::string>& path, ByteView key,
                         ByteView value) override {
    bool hit = opts_.keys && needle_.In(key.str());
    const bool isBucket = value.absent();
    // Values are decoded only when they are searched or shown.
    if (!isBucket && (hit || opts_.values)) {
      auto [tag, payload] = explorer::GetTypeAndValue(value);
      std::optional<codec::Undecodable> undecodable;
      const std::optional<std::string_view> text =
          explorer::ListingValueTextView(tag, payload, valueText_, &undecodable);
      state_.ReportUndecodable(undecodable);
      if (!hit) hit = text && needle_.In(*text);
      if (hit) PrintRow(path, key, tag, true, text);
    } else if (hit) {
      PrintRow(path, key, codec::TypeNil, false, std::nullopt);
    }
    if (hit && opts_.limit > 0 && hits_ >= opts_.limit) return explorer::WalkStep::Stop;
    // The user quit the pager: nobody reads the rest.
    if (console::OutputStopped()) return explorer::WalkStep::Stop;
    return explorer::WalkStep::Descend;
  }

  void Damage(const std::vector<std::string>& path, const Status& error) override {
    out_.LogError(ShownOnErr(PathText(path), false) + ": " + error.message());
  }

  void Restart() override {
    out_.Restart();
    hits_ = buckets_ = 0;
  }

 private:
  void PrintRow(const std::vector<std::string>& path, ByteView key, codec::FieldType tag,
                bool hasValue, std::optional<std::string_view> text) {
    explorer::Entry e;
    e.Name = key.str();
    e.Type = tag;
    e.TypeString = explorer::TypeLabel(tag);
    e.HasValue = hasValue;
    if (text) e.ValueString = *text;
    row_ = ShownOnOut(PathText(path), false);
    row_ += "  ";
    row_ += ShownOnOut(e.Name, false);
    row_ += "  ";
    row_ += TypeCell(e);
    row_ += "  ";
    // The cell shows the first 50 bytes: escaping only lengthens a text, so
    // they come from the bytes a listing keeps, however long the value.
    AppendValueCell(row_, ShownOnOut(ValueCellText(e).substr(0, explorer::kKeptValueBytes), true));
    row_ += '\n';
    out_.Out(row_);
    ++hits_;
  }

  const explorer::State& state_;
  const FindOptions& opts_;
  WalkOutput& out_;
  FoldedSearch needle_;
  std::string valueText_;  // a value's text when it is not its stored bytes
  std::string row_;
  int64_t hits_ = 0, buckets_ = 0;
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
  if (registry.session.format != OutputFormat::Text)
    return FindMachine(state, registry.session.format, *opts);
  WalkOutput out(state.live());
  FindPrinter printer(state, *opts, out);
  console::Err("\n");
  if (Status s = state.WalkBelow(printer); !s.ok()) return s;
  out.Flush();
  console::Err("\n");
  // The footer is a line of standard output, ended there: piped to a file
  // or to wc -l it is not glued to what follows.
  console::Out("found: " + std::to_string(printer.hits()) +
               ", buckets searched: " + std::to_string(printer.buckets()) + ", limit: " +
               (opts->limit > 0 ? std::to_string(opts->limit) : std::string("no limit")) + "\n");
  return out.outcome();
}

}  // namespace vorn::shell
