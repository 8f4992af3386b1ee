#include "shell/backup.h"

#include <optional>
#include <string>
#include <vector>

#include "console/output.h"
#include "shell/check.h"
#include "shell/file_names.h"
#include "shell/listing.h"
#include "shell/state_command.h"
#include "shell/text.h"

namespace vorn::shell {

namespace {

const char kUsage[] = "usage: backup [--force] [--compact] FILE";

struct BackupArgs {
  std::string target;
  bool force = false;
  bool compact = false;
  std::optional<pagestore::StateChoice> state;  // none: the state chosen
};

Result<BackupArgs> ParseBackupArgs(std::string_view args) {
  BackupArgs parsed;
  bool haveTarget = false;
  const std::vector<Word> words = SplitWords(args);
  for (size_t i = 0; i < words.size(); ++i) {
    const Word& w = words[i];
    if (!w.quoted && w.text == "--state") {
      if (++i == words.size()) return Status::InvalidArgument(kUsage);
      auto which = ParseStateName(words[i].text);
      if (!which.ok()) return which.status();
      parsed.state = *which;
    } else if (!w.quoted && w.text == "--force") {
      parsed.force = true;
    } else if (!w.quoted && w.text == "--compact") {
      parsed.compact = true;
    } else if ((!w.quoted && w.text.starts_with("--")) || haveTarget) {
      return Status::InvalidArgument(kUsage);
    } else {
      parsed.target = ExpandHome(w.text);
      haveTarget = true;
    }
  }
  if (!haveTarget || parsed.target.empty()) return Status::InvalidArgument(kUsage);
  return parsed;
}

std::string CopiedLine(const explorer::BackupResult& r, const std::string& target) {
  return "backup of txid " + std::to_string(r.txid) + ": " + std::to_string(r.bytes) +
         " bytes written to " + target + "\n";
}

}  // namespace

Outcome BackupDatabase(explorer::State& state, CommandRegistry&, std::string_view args) {
  auto parsed = ParseBackupArgs(args);
  if (!parsed.ok()) return parsed.status();
  explorer::BackupOptions options;
  options.replace = parsed->force;
  options.compact = parsed->compact;
  options.maxProblems = kCheckShownProblems;
  std::optional<Result<explorer::BackupResult>> copied;
  Status st = state.InState(parsed->state.value_or(state.ChosenState()), [&]() -> Status {
    copied.emplace(state.Backup(parsed->target, options));
    return Status::OK();
  });
  if (!st.ok()) return st;
  Result<explorer::BackupResult>& result = *copied;
  if (!result.ok()) return result.status();
  // -q says only what is wrong: a sound copy is not reported.
  if (result->check.ok() && console::Quiet()) return Status::OK();
  std::string out = CopiedLine(*result, parsed->target);
  if (result->checkRan) {
    out += FormatCheckReport(result->check);
  } else {
    out += result->check.problems.front().text() + "\n1 problem\n";
  }
  console::Out(ShownOnOut(out, true));
  // A damaged source is copied as it is; its problems fail the command.
  return result->check.ok() ? Outcome() : Outcome::Found(Outcome::Finding::kProblems);
}

}  // namespace vorn::shell
