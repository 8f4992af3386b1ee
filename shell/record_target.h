// What the commands that write records (export, salvage, load) share of
// their arguments and their output: the --format option, the format the
// records are written in, and where they go.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/status.h"
#include "explorer/new_file.h"
#include "explorer/state.h"
#include "shell/machine.h"
#include "shell/output_format.h"
#include "shell/text.h"

namespace vorn::shell {

// At words[i], "--format F" or "--format=F" (i then stands on the last word
// taken): the format named; nullopt when words[i] is something else. The
// usage error when the name is missing, unknown or text.
Result<std::optional<OutputFormat>> TakeRecordFormat(const std::vector<Word>& words, size_t& i,
                                                     std::string_view usage);

// The format asked for, else the one in force (json when that is text).
OutputFormat RecordFormat(std::optional<OutputFormat> asked, OutputFormat inForce);

// Where the records go: a new file when a name is given (refused as a new
// file is), else standard output (an empty sink).
struct RecordTarget {
  std::unique_ptr<explorer::NewFile> file;
  machine::Renderer::Sink sink;
};
Result<RecordTarget> OpenRecordTarget(const explorer::State& state, const std::string& path,
                                      bool force);

}  // namespace vorn::shell
