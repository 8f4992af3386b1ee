#include "shell/export.h"

#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "console/ansi.h"
#include "console/output.h"
#include "console/pager.h"
#include "explorer/held_output.h"
#include "explorer/new_file.h"
#include "explorer/value_text.h"
#include "shell/file_names.h"
#include "shell/listing.h"
#include "shell/machine.h"
#include "shell/record_target.h"
#include "shell/text.h"

namespace vorn::shell {

namespace {

using machine::Record;

const char kUsage[] = "usage: export [FILE] [--format json|jsonl|csv|tsv] [--force]";

struct ExportArgs {
  std::string file;  // empty: standard output
  std::optional<OutputFormat> format;
  bool force = false;
};

Result<ExportArgs> ParseExportArgs(std::string_view args) {
  ExportArgs parsed;
  const std::vector<Word> words = SplitWords(args);
  for (size_t i = 0; i < words.size(); ++i) {
    const Word& w = words[i];
    auto format = TakeRecordFormat(words, i, kUsage);
    if (!format.ok()) return format.status();
    if (*format) {
      parsed.format = *format;
    } else if (!w.quoted && w.text == "--force") {
      parsed.force = true;
    } else if ((!w.quoted && w.text.starts_with("--")) || !parsed.file.empty() || w.text.empty()) {
      return Status::InvalidArgument(kUsage);
    } else {
      parsed.file = ExpandHome(w.text);
    }
  }
  return parsed;
}

// On a terminal, while a file is written: keys done (of the total, when
// known), bytes, the rate and the time left, at most ten times a second,
// erased at the end.
class Progress {
 public:
  explicit Progress(bool shown) : shown_(shown), start_(Clock::now()), last_(start_) {}
  bool shown() const { return shown_; }
  // Every key below here, counted before the walk (0: not known).
  void SetTotal(int64_t keys) { total_ = keys; }
  void Update(int64_t keys, uint64_t bytes) {
    if (!shown_) return;
    const auto now = Clock::now();
    if (now - last_ < std::chrono::milliseconds(100)) return;
    last_ = now;
    const double seconds = std::chrono::duration<double>(now - start_).count();
    const double rate = seconds > 0 ? static_cast<double>(keys) / seconds : 0.0;
    const double mb = static_cast<double>(bytes) / 1e6;
    char line[200];
    if (total_ > 0 && keys <= total_ && rate > 0) {
      std::snprintf(line, sizeof line,
                    "\rexport: %lld of %lld keys, %.1f MB, %.0f keys/s, %.0f s left",
                    static_cast<long long>(keys), static_cast<long long>(total_), mb, rate,
                    static_cast<double>(total_ - keys) / rate);
    } else {
      std::snprintf(line, sizeof line, "\rexport: %lld keys, %.1f MB, %.0f keys/s",
                    static_cast<long long>(keys), mb, rate);
    }
    console::Err(std::string(line) + std::string(console::ansi::kClearLineRight));
    drawn_ = true;
  }
  void Erase() {
    // Appended rather than "\r" + string: GCC 12 warns falsely (-Wrestrict)
    // about the inlined insert at the front of a temporary.
    std::string clear = "\r";
    clear += console::ansi::kClearLineRight;
    if (drawn_) console::Err(clear);
    drawn_ = false;
  }

 private:
  using Clock = std::chrono::steady_clock;
  bool shown_;
  int64_t total_ = 0;
  Clock::time_point start_, last_;
  bool drawn_ = false;
};

// Hands every key below the current bucket to the renderer as it is walked.
class ExportRows : public explorer::KeyVisitor {
 public:
  ExportRows(const explorer::State& state, OutputFormat format, machine::Renderer& out,
             explorer::NewFile* file, explorer::HeldOutput* held, Progress& progress)
      : state_(state),
        format_(format),
        out_(out),
        file_(file),
        held_(held),
        progress_(progress),
        base_(state.Path().size()) {
    Begin();
  }

  int64_t keys() const { return keys_; }
  int64_t buckets() const { return buckets_; }
  const std::vector<std::string>& damage() const { return damage_; }
  const Status& restartError() const { return restartError_; }

  void EnterBucket(const std::vector<std::string>& path) override {
    CloseTo(path.size());
    ++buckets_;
  }

  explorer::WalkStep BucketKey(const std::vector<std::string>& path, ByteView key,
                               uint64_t sequence) override {
    sequence_ = sequence;
    return Key(path, key, ByteView());
  }

  explorer::WalkStep Key(const std::vector<std::string>& path, ByteView key,
                         ByteView value) override {
    // The user quit the pager of an export to standard output.
    if (console::OutputStopped()) return explorer::WalkStep::Stop;
    CloseTo(path.size());
    row_.clear();
    if (format_ != OutputFormat::Json) row_.push_back(machine::Path("path", path));
    row_.push_back(machine::Bytes("key", key.str()));
    std::optional<codec::Undecodable> undecodable;
    machine::AppendValueFields(row_, value, datetime_, &undecodable);
    state_.ReportUndecodable(undecodable);
    // A bucket's sequence, so that a load of the records keeps it; CSV and
    // TSV give the column in every row.
    if (value.absent()) {
      row_.push_back(machine::Uint("sequence", std::exchange(sequence_, 0)));
    } else if (format_ == OutputFormat::Csv || format_ == OutputFormat::Tsv) {
      row_.push_back(machine::Null("sequence"));
    }
    ++keys_;
    if (format_ == OutputFormat::Json && value.absent()) {
      // Its entries follow inside its own entry.
      out_.BeginNested(row_, "rows");
      ++open_;
    } else {
      out_.Row(row_);
    }
    progress_.Update(keys_, file_ != nullptr ? file_->size() : 0);
    return explorer::WalkStep::Descend;
  }

  void Damage(const std::vector<std::string>& path, const Status& error) override {
    damage_.emplace_back(ShownOnErr(PathText(path), false) + ": " + error.message());
  }

  void Restart() override {
    out_.Restart();
    if (file_ != nullptr && restartError_.ok()) restartError_ = file_->Restart();
    if (held_ != nullptr && restartError_.ok()) restartError_ = held_->Restart();
    keys_ = buckets_ = 0;
    open_ = 0;
    damage_.clear();
    Begin();
  }

  // Closes the buckets still open at the end.
  void End() { CloseTo(base_); }

 private:
  void Begin() {
    static const std::vector<std::string_view> kColumns = {"path", "key",   "type",
                                                           "tag",  "value", "sequence"};
    head_ = {machine::Label("command", "export"), machine::Path("path", state_.Path())};
    out_.BeginRows(head_, kColumns);
  }

  // Ends the nested entries of buckets deeper than a path of `length` names.
  void CloseTo(size_t length) {
    while (open_ > 0 && base_ + open_ > length) {
      out_.EndNested();
      --open_;
    }
  }

  const explorer::State& state_;
  OutputFormat format_;
  machine::Renderer& out_;
  explorer::NewFile* file_;
  explorer::HeldOutput* held_;
  Progress& progress_;
  const size_t base_;  // names in the path of the bucket exported
  size_t open_ = 0;    // buckets whose nested entries are open (JSON)
  Record head_, row_;
  std::string datetime_;
  int64_t keys_ = 0, buckets_ = 0;
  uint64_t sequence_ = 0;  // of the bucket whose key is handed over next
  std::vector<std::string> damage_;
  Status restartError_;
};

}  // namespace

Outcome ExportSubtree(explorer::State& state, CommandRegistry& registry, std::string_view args) {
  auto parsed = ParseExportArgs(args);
  if (!parsed.ok()) return parsed.status();
  const OutputFormat format = RecordFormat(parsed->format, registry.session.format);
  auto target = OpenRecordTarget(state, parsed->file, parsed->force);
  if (!target.ok()) return target.status();
  std::unique_ptr<explorer::NewFile>& file = target->file;
  machine::Renderer::Sink& sink = target->sink;
  // Standard output is held on a live store until the read is known to be
  // one state, in a temporary file (it may be larger than memory); a file
  // is started again instead.
  std::unique_ptr<explorer::HeldOutput> held;
  if (file == nullptr && state.live()) {
    auto created = explorer::HeldOutput::Create();
    if (!created.ok()) return created.status();
    held = std::move(*created);
    sink = [&held](std::string_view bytes) { return held->Append(bytes); };
  }
  machine::Renderer out(format, false, sink);
  Progress progress(file != nullptr && console::ErrIsTerminal());
  if (progress.shown()) {
    // The tree pages alone tell how many keys lie below: a walk far shorter
    // than the export's, and worth it only where someone watches the line.
    // On a live store it is an estimate, read in a state of its own.
    if (auto stats = state.BucketStats(); stats.ok()) progress.SetTotal(stats->KeyN);
  }
  ExportRows rows(state, format, out, file.get(), held.get(), progress);
  Status walked = state.WalkBelow(rows);
  progress.Erase();
  if (!walked.ok()) return walked;
  if (!rows.restartError().ok()) return rows.restartError();
  rows.End();
  out.EndRows({machine::Int("keys", rows.keys()), machine::Int("buckets", rows.buckets())});
  out.Finish();
  if (Status s = out.status(); !s.ok()) return s;
  if (held != nullptr) {
    if (Status s = held->Replay([](std::string_view piece) { console::Out(piece); }); !s.ok()) {
      return s;
    }
  }
  for (const std::string& message : rows.damage()) console::LogError(message);
  if (file != nullptr) {
    if (Status s = file->Publish(); !s.ok()) return s;
    console::Log("export: " + std::to_string(rows.keys()) + " keys in " +
                 std::to_string(rows.buckets()) + " buckets written to " +
                 ShownOnErr(parsed->file, false));
  }
  return rows.damage().empty() ? Outcome() : Outcome::Found(Outcome::Finding::kDamage);
}

}  // namespace vorn::shell
