#include "console/line_reader.h"

#include <unistd.h>

#include "console/color.h"
#include "console/platform.h"
#include "console/keys.h"
#include "console/history_file.h"
#include "console/line_editor.h"
#include "console/output.h"
#include "console/plain_reader.h"
#include "console/terminal.h"

namespace vorn::console {

std::string InputDocument::TextBeforeCursor() const {
  // The cursor counts code points but substr counts bytes: in "éa", cursor 1 is byte 2, keeping é
  // whole.
  return Text.substr(0, ByteOffsetOfCodePoint(Text, CursorPosition));
}

std::unique_ptr<LineReader> NewStdinReader(const std::string& history_path,
                                           const HistoryRefusal& refuse_history) {
  // Without a terminal (a pipe, a file, a Cygwin or MSYS terminal on
  // Windows) the lines are read plainly.
  if (std::unique_ptr<Terminal> console = NewStdinTerminal()) {
    EditorOptions options;
    options.color = ColorEnabled();
    auto editor = std::make_unique<LineEditor>(std::move(console), options);
    const std::string refusal =
        history_path.empty() || !refuse_history ? std::string() : refuse_history(history_path);
    if (!refusal.empty()) {
      LogError("history file " + history_path + ": " + refusal + "; the history is not kept");
    } else if (!history_path.empty()) {
      auto file = HistoryFile::Open(history_path);
      if (file.ok()) {
        editor->UseHistoryFile(std::move(*file));
      } else {
        Log(file.status().message() + "; the history is not kept");
      }
    }
    return editor;
  }
  return std::make_unique<PlainReader>(STDIN_FILENO);
}

}  // namespace vorn::console
