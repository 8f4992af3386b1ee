#include "shell/format_command.h"

#include <optional>
#include <string>
#include <vector>

#include "console/output.h"
#include "shell/listing.h"
#include "shell/text.h"

namespace vorn::shell {

Outcome SetFormat(explorer::State&, CommandRegistry& registry, std::string_view args) {
  const std::string_view name = TrimSpace(args);
  if (name.empty()) {
    console::Out(std::string(FormatName(registry.session.format)) + "\n");
    return Status::OK();
  }
  const std::optional<OutputFormat> format = ParseFormatName(name);
  if (!format) {
    return Status::InvalidArgument("unknown format: " + ShownOnErr(name, false) +
                                   " (text, json, jsonl, csv or tsv)");
  }
  registry.session.format = *format;
  return Status::OK();
}

}  // namespace vorn::shell
