#include <string>

#include "console/display_text.h"
#include "console/output.h"
#include "shell/handlers.h"
#include "shell/key_args.h"
#include "shell/machine.h"

namespace vorn::shell {

namespace {

// show in a machine format: the key and its value as one record.
Status ShowMachine(explorer::State& state, OutputFormat format, const std::string& key) {
  machine::Renderer out(format, state.live());
  std::string text;
  Status st = state.WithStored(key, [&](ByteView stored) -> Status {
    out.Restart();  // a live store may read again
    machine::Record r = {machine::Label("command", "show"), machine::Path("path", state.Path())};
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

}  // namespace

Outcome PrintValue(explorer::State& state, CommandRegistry& registry, std::string_view args) {
  const std::string key = KeyArgument(args);
  if (registry.session.format != OutputFormat::Text)
    return ShowMachine(state, registry.session.format, key);
  return WriteValueLine(state, key, false);
}

Status WriteValueLine(explorer::State& state, const std::string& key, bool toOut) {
  // A large value goes out in pieces as it is read, never held whole. The
  // last piece waits for the line end, so a value of one piece is written
  // with it in one write, as every other line is.
  const bool terminal = toOut ? console::OutIsTerminal() : console::ErrIsTerminal();
  const auto write = toOut ? console::Out : console::Err;
  console::TerminalSafePieces safe(true);
  std::string last;
  Status st = state.WriteValue(key, [&](std::string_view piece) {
    if (!last.empty()) write(last);
    // One buffer for every piece: a value of gigabytes passes through the
    // memory of one piece.
    if (terminal) {
      last = safe.Take(piece);
    } else {
      last.assign(piece.data(), piece.size());
    }
  });
  // Part of a large value may be out when a live store moved on under it:
  // its line is ended before the error.
  if (!st.ok() && last.empty()) return st;
  write(last + safe.Finish() + "\n");
  return st;
}

}  // namespace vorn::shell
