#include "shell/state_command.h"

#include "console/output.h"
#include "shell/machine.h"
#include "shell/rows.h"
#include "shell/text.h"

namespace vorn::shell {

namespace {

const char* NameOf(pagestore::StateChoice which) {
  return which == pagestore::StateChoice::Previous ? "previous" : "newest";
}

// The meta record of the state chosen, as the meta pages name it now.
Result<pagestore::Meta> ChosenMeta(explorer::State& state) {
  auto slots = state.MetaSlots();
  if (!slots.ok()) return slots.status();
  const bool previous = state.ChosenState() == pagestore::StateChoice::Previous;
  const int slot = previous ? slots->previous : slots->newest;
  if (slot < 0) {
    return Status::Corruption(previous ? slots->previousWhy : "neither meta page is valid");
  }
  return slots->slot[slot].meta;
}

// The text layout: one line, and for the previous state how to verify it
// (switching knows only what its meta page says).
void PrintStateText(const machine::Record& r) {
  const std::string_view chosen = FieldNamed(r, "state")->Text();
  std::string line = std::string(chosen) + " state: txid " +
                     std::to_string(FieldNamed(r, "txid")->u) + ", root page " +
                     std::to_string(FieldNamed(r, "root")->u) + ", high-water mark " +
                     std::to_string(FieldNamed(r, "high_water")->u);
  if (chosen == "previous") line += "; check --state previous verifies it";
  console::Out(line + "\n");
}

}  // namespace

Result<pagestore::StateChoice> ParseStateName(std::string_view name) {
  if (name == "newest") return pagestore::StateChoice::Newest;
  if (name == "previous") return pagestore::StateChoice::Previous;
  return Status::InvalidArgument("state wants newest or previous, not '" + std::string(name) + "'");
}

Outcome ChooseStoreState(explorer::State& state, CommandRegistry& registry, std::string_view args) {
  const std::string_view name = TrimSpace(args);
  if (!name.empty()) {
    auto which = ParseStateName(name);
    if (!which.ok()) return which.status();
    if (Status s = state.ChooseState(*which); !s.ok()) return s;
  }
  auto meta = ChosenMeta(state);
  if (!meta.ok()) return meta.status();
  const char* chosen = NameOf(state.ChosenState());
  const machine::Record record = {
      machine::Label("command", "state"), machine::Label("state", chosen),
      machine::Uint("txid", meta->txid_), machine::Uint("root", meta->root),
      machine::Uint("high_water", meta->pgid_)};
  Present(registry.session.format, record, PrintStateText);
  return Outcome();
}

std::string StatePromptMarker(explorer::State& state) {
  if (state.ChosenState() != pagestore::StateChoice::Previous) return "";
  auto txid = state.Store().NewestTxid();
  return txid.ok() ? " [previous: txid " + std::to_string(*txid) + "]" : " [previous: gone]";
}

}  // namespace vorn::shell
