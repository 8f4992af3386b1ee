#include "shell/get.h"

#include <string>

#include "console/output.h"
#include "shell/command_table.h"
#include "shell/commands.h"
#include "shell/handlers.h"
#include "shell/key_args.h"
#include "shell/machine.h"
#include "shell/text.h"

namespace vorn::shell {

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

}  // namespace vorn::shell
