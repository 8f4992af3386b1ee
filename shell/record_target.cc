#include "shell/record_target.h"

namespace vorn::shell {

Result<std::optional<OutputFormat>> TakeRecordFormat(const std::vector<Word>& words, size_t& i,
                                                     std::string_view usage) {
  const Word& w = words[i];
  std::string_view name;
  if (!w.quoted && w.text == "--format") {
    if (i + 1 >= words.size()) return Status::InvalidArgument(std::string(usage));
    name = words[++i].text;
  } else if (!w.quoted && w.text.starts_with("--format=")) {
    name = std::string_view(w.text).substr(9);
  } else {
    return std::optional<OutputFormat>();
  }
  const std::optional<OutputFormat> format = ParseFormatName(name);
  if (!format || *format == OutputFormat::Text) return Status::InvalidArgument(std::string(usage));
  return format;
}

OutputFormat RecordFormat(std::optional<OutputFormat> asked, OutputFormat inForce) {
  return asked.value_or(inForce == OutputFormat::Text ? OutputFormat::Json : inForce);
}

Result<RecordTarget> OpenRecordTarget(const explorer::State& state, const std::string& path,
                                      bool force) {
  RecordTarget target;
  if (path.empty()) return target;
  auto created = explorer::NewFile::Create(state.Store(), path, force);
  if (!created.ok()) return created.status();
  target.file = std::move(*created);
  explorer::NewFile* file = target.file.get();
  target.sink = [file](std::string_view bytes) { return file->Append(bytes); };
  return target;
}

}  // namespace vorn::shell
