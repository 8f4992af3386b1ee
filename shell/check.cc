#include "shell/check.h"

#include "console/output.h"
#include "shell/listing.h"
#include "shell/machine_commands.h"
#include "shell/text.h"

namespace vorn::shell {

namespace {

std::string Counted(uint64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string MetaLine(const pagestore::CheckReport& r, int i) {
  const pagestore::CheckedMeta& m = r.meta[i];
  std::string line = "meta " + std::to_string(i) + ": txid " + std::to_string(m.txid_) + ", " +
                     (m.status.ok() ? std::string("ok") : m.status.message());
  if (r.inUse == i) line += ", in use (" + r.inUseWhy + ")";
  return line + "\n";
}

std::string Summary(const pagestore::CheckReport& r) {
  return "high-water mark " + std::to_string(r.highWater) + ": " + std::to_string(r.metaPages) +
         " meta, " + std::to_string(r.freelistPages) + " free list, " +
         std::to_string(r.branchPages) + " branch, " + std::to_string(r.leafPages) + " leaf, " +
         std::to_string(r.overflowPages) + " overflow, " +
         Counted(r.freePages, "free page", "free pages") + "; " + Counted(r.keys, "key", "keys") +
         "; " + Counted(r.buckets, "bucket", "buckets") + " (" + std::to_string(r.inlineBuckets) +
         " inline)\n";
}

}  // namespace

std::string FormatCheckReport(const pagestore::CheckReport& r) {
  std::string out = MetaLine(r, 0) + MetaLine(r, 1);
  if (r.ok()) return out + "ok\n" + Summary(r);
  for (const pagestore::CheckProblem& p : r.problems) {
    out += p.text();
    if (p.inBucket) out += " (in bucket " + PathText(p.bucket) + ")";
    out += "\n";
  }
  if (r.problemCount > r.problems.size()) {
    out += "... and " + std::to_string(r.problemCount - r.problems.size()) + " more\n";
  }
  return out + Counted(r.problemCount, "problem", "problems") + "\n";
}

Outcome CheckFile(explorer::State& state, CommandRegistry& registry, std::string_view) {
  Result<pagestore::CheckReport> report = state.CheckFile(kCheckShownProblems);
  if (!report.ok()) return report.status();
  if (registry.session.format != OutputFormat::Text) {
    CheckMachine(*report, registry.session.format);
  } else if (!report->ok() || !console::Quiet()) {
    // -q says only what is wrong: a sound file prints nothing.
    console::Err("\n");
    // Bucket names in the problems come from the file.
    console::Out(ShownOnOut(FormatCheckReport(*report), true));
    console::Err("\n");
  }
  // Problems are the answer, not an error of the command; in every layout
  // they fail a script all the same.
  return report->ok() ? Outcome() : Outcome::Found(Outcome::Finding::kProblems);
}

}  // namespace vorn::shell
