// The layouts a command's result can take: the text for a person (the
// default) and the machine formats, chosen by the format command.
#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace vorn::shell {

enum class OutputFormat { Text, Json, Jsonl, Csv, Tsv };

inline constexpr std::array<std::string_view, 5> kFormatNames = {"text", "json", "jsonl", "csv",
                                                                 "tsv"};

inline std::string_view FormatName(OutputFormat f) { return kFormatNames[static_cast<size_t>(f)]; }

inline std::optional<OutputFormat> ParseFormatName(std::string_view name) {
  for (size_t i = 0; i < kFormatNames.size(); ++i) {
    if (kFormatNames[i] == name) return static_cast<OutputFormat>(i);
  }
  return std::nullopt;
}

}  // namespace vorn::shell
