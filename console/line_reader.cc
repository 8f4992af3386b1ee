#include "console/line_reader.h"

#include <unistd.h>

#include "console/color.h"
#include "console/keys.h"
#include "console/line_editor.h"
#include "console/plain_reader.h"
#include "console/terminal.h"

namespace vorn::console {

std::string InputDocument::TextBeforeCursor() const {
  return Text.substr(0, ByteOffsetOfCodePoint(Text, CursorPosition));
}

std::unique_ptr<LineReader> NewStdinReader() {
  if (isatty(STDIN_FILENO) && isatty(STDOUT_FILENO)) {
    EditorOptions options;
    options.color = ColorEnabled();
    return std::make_unique<LineEditor>(NewPosixTerminal(STDIN_FILENO, STDOUT_FILENO), options);
  }
  return std::make_unique<PlainReader>(STDIN_FILENO);
}

}  // namespace vorn::console
