#include "shell/get.h"

#include <string>

#include "console/output.h"
#include "shell/commands.h"
#include "shell/key_args.h"
#include "shell/machine.h"
#include "shell/text.h"

namespace vorn::shell {

Outcome GetPayload(explorer::State& state, CommandRegistry&, std::string_view args) {
  std::string_view rest = TrimSpace(args);
  bool hex = false;
  if (rest == "--hex" || (rest.substr(0, 6) == "--hex " || rest.substr(0, 6) == "--hex\t")) {
    hex = true;
    rest = TrimSpace(rest.substr(5));
  }
  const std::string key = KeyArgument(rest);
  if (key.empty())
    return Status::InvalidArgument("usage: get [--hex] KEY | get [--hex] --key-hex HEX");
  std::string text;
  Status st = state.WritePayload(key, [&](std::string_view piece) {
    if (!hex) return console::Out(piece);
    text.clear();
    machine::AppendHex(text, piece);
    console::Out(text);
  });
  if (!st.ok()) return NamingKey(st, key);
  if (hex) console::Out("\n");
  return Status::OK();
}

console::SuggestionList GetSuggester(explorer::State& state, const console::InputDocument& d) {
  if (d.Text.find(" --") != std::string_view::npos && d.Text.back() != ' ') {
    return MissingOptions(d.Text, {{"--hex", "--hex writes the bytes as hex text"},
                                   {"--key-hex", "--key-hex HEX names the key by its bytes"}});
  }
  return KeySuggester(state, d);
}

}  // namespace vorn::shell
