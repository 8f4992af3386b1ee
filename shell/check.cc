#include "shell/check.h"

#include <optional>
#include <vector>

#include "console/output.h"
#include "shell/listing.h"
#include "shell/state_command.h"
#include "shell/rows.h"
#include "shell/text.h"

namespace vorn::shell {

namespace {

using machine::Uint;

// The report as one record: the meta pages, which one is in use and why,
// the summary's figures, the problems listed (each with its page and
// bucket) and their count. The record points into this holder.
struct CheckRecord {
  explicit CheckRecord(const pagestore::CheckReport& c) {
    for (int i = 0; i < 2; ++i) {
      const pagestore::CheckedMeta& m = c.meta[i];
      meta.push_back(
          {machine::Int("page", i), Uint("txid", m.txid_), machine::Bool("ok", m.status.ok()),
           m.status.ok() ? machine::Null("error") : machine::Bytes("error", m.status.message()),
           machine::Bool("in_use", c.inUse == i)});
    }
    summary = {Uint("high_water", c.highWater),
               Uint("meta_pages", c.metaPages),
               Uint("freelist_pages", c.freelistPages),
               Uint("branch_pages", c.branchPages),
               Uint("leaf_pages", c.leafPages),
               Uint("overflow_pages", c.overflowPages),
               Uint("free_pages", c.freePages),
               Uint("keys", c.keys),
               Uint("buckets", c.buckets),
               Uint("inline_buckets", c.inlineBuckets)};
    for (const pagestore::CheckProblem& p : c.problems) {
      problems.push_back({p.HasPage() ? Uint("page", p.page()) : machine::Null("page"),
                          p.inBucket ? machine::Path("bucket", p.bucket) : machine::Null("bucket"),
                          machine::Bytes("message", p.text())});
    }
    record = {machine::Label("command", "check"),   machine::Bool("ok", c.ok()),
              machine::Array("meta", meta),         machine::Label("in_use_why", c.inUseWhy),
              machine::Object("summary", summary),  machine::Array("problems", problems),
              Uint("problem_count", c.problemCount)};
  }
  CheckRecord(const CheckRecord&) = delete;
  CheckRecord& operator=(const CheckRecord&) = delete;

  std::vector<Record> meta;
  Record summary;
  std::vector<Record> problems;
  Record record;
};

uint64_t U(const Record& r, std::string_view name) { return FieldNamed(r, name)->u; }

std::string MetaLine(const Record& m, const Record& report) {
  const machine::Field* error = FieldNamed(m, "error");
  std::string line = "meta " + std::to_string(FieldNamed(m, "page")->i) + ": txid " +
                     std::to_string(U(m, "txid")) + ", " +
                     (FieldNamed(m, "ok")->b ? std::string("ok") : std::string(error->Text()));
  if (FieldNamed(m, "in_use")->b) {
    line += ", in use (" + std::string(FieldNamed(report, "in_use_why")->Text()) + ")";
  }
  return line + "\n";
}

std::string Summary(const Record& s) {
  return "high-water mark " + std::to_string(U(s, "high_water")) + ": " +
         std::to_string(U(s, "meta_pages")) + " meta, " + std::to_string(U(s, "freelist_pages")) +
         " free list, " + std::to_string(U(s, "branch_pages")) + " branch, " +
         std::to_string(U(s, "leaf_pages")) + " leaf, " + std::to_string(U(s, "overflow_pages")) +
         " overflow, " + Counted(U(s, "free_pages"), "free page", "free pages") + "; " +
         Counted(U(s, "keys"), "key", "keys") + "; " +
         Counted(U(s, "buckets"), "bucket", "buckets") + " (" +
         std::to_string(U(s, "inline_buckets")) + " inline)\n";
}

// The text layout of the record.
std::string CheckText(const Record& r) {
  std::string out;
  for (const Record& m : *FieldNamed(r, "meta")->array) out += MetaLine(m, r);
  if (FieldNamed(r, "ok")->b) return out + "ok\n" + Summary(*FieldNamed(r, "summary")->object);
  const std::vector<Record>& problems = *FieldNamed(r, "problems")->array;
  for (const Record& p : problems) {
    // The page the walk reached leads the line, whatever the page's own
    // bytes say of it (the id read off a zeroed page is 0).
    const std::string_view message = FieldNamed(p, "message")->Text();
    if (const machine::Field* page = FieldNamed(p, "page");
        page->kind == machine::Field::Kind::Uint && !message.starts_with("page ")) {
      out += "page " + std::to_string(page->u) + ": ";
    }
    out += message;
    if (const machine::Field* b = FieldNamed(p, "bucket"); b->kind == machine::Field::Kind::Path) {
      out += " (in bucket " + PathText(*b->path) + ")";
    }
    out += "\n";
  }
  const uint64_t count = U(r, "problem_count");
  if (count > problems.size()) {
    out += "... and " + std::to_string(count - problems.size()) + " more\n";
  }
  return out + Counted(count, "problem", "problems") + "\n";
}

void PrintCheckText(const Record& r) {
  // -q says only what is wrong: a sound file prints nothing.
  if (FieldNamed(r, "ok")->b && console::Quiet()) return;
  console::Err("\n");
  // Bucket names in the problems come from the file.
  console::Out(ShownOnOut(CheckText(r), true));
  console::Err("\n");
}

}  // namespace

std::string FormatCheckReport(const pagestore::CheckReport& report) {
  return CheckText(CheckRecord(report).record);
}

Outcome CheckFile(explorer::State& state, CommandRegistry& registry, std::string_view args) {
  // check [--state newest|previous]: the state chosen unless told.
  pagestore::StateChoice which = state.ChosenState();
  const std::vector<Word> words = SplitWords(args);
  if (!words.empty()) {
    if (words.size() != 2 || words[0].text != "--state")
      return Status::InvalidArgument("usage: check [--state newest|previous]");
    auto parsed = ParseStateName(words[1].text);
    if (!parsed.ok()) return parsed.status();
    which = *parsed;
  }
  std::optional<Result<pagestore::CheckReport>> checked;
  Status st = state.InState(which, [&]() -> Status {
    checked.emplace(state.CheckFile(kCheckShownProblems));
    return Status::OK();
  });
  if (!st.ok()) return st;
  Result<pagestore::CheckReport>& report = *checked;
  if (!report.ok()) return report.status();
  Present(registry.session.format, CheckRecord(*report).record, PrintCheckText);
  // Problems are the answer, not an error of the command; in every layout
  // they fail a script all the same.
  return report->ok() ? Outcome() : Outcome::Found(Outcome::Finding::kProblems);
}

}  // namespace vorn::shell
