#include "console/history_file.h"

#include "console/platform.h"

namespace vorn::console {

namespace {

Status CannotUse(const std::string& path, std::string_view what) {
  return Status::IOError("history file " + path + ": cannot " + std::string(what));
}

// The lines of text, each without its line break (LF or CR LF).
std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.emplace_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

Status CannotOpen(const std::string& path, int fd, std::string_view what) {
  if (fd == platform::kNotRegularFile)
    return Status::InvalidArgument("history file " + path + ": not a regular file");
  return CannotUse(path, what);
}

}  // namespace

Result<std::unique_ptr<HistoryFile>> HistoryFile::Open(const std::string& path) {
  // Opening for appending creates the file, owner-only, when it is missing.
  const int created = platform::OpenRegularFile(path, platform::OpenFor::kAppending);
  if (created < 0) return CannotOpen(path, created, "create it");
  platform::CloseDescriptor(created);
  const int fd = platform::OpenRegularFile(path, platform::OpenFor::kReading);
  if (fd < 0) return CannotOpen(path, fd, "open it");
  std::string text;
  bool cut = false;
  const bool read = platform::ReadTail(fd, kMaxBytesRead, text, cut);
  platform::CloseDescriptor(fd);
  if (!read) return CannotUse(path, "read it");
  // Of a file cut short only whole lines count; the file is then over its
  // bound and is written afresh at the next line kept.
  if (cut) {
    const size_t first_break = text.find('\n');
    text.erase(0, first_break == std::string::npos ? text.size() : first_break + 1);
  }

  std::unique_ptr<HistoryFile> file(new HistoryFile(path));
  std::vector<std::string> all = SplitLines(text);
  file->lines_in_file_ = cut ? kMaxLines : all.size();
  file->last_line_open_ = !text.empty() && text.back() != '\n';
  const size_t from = all.size() > kMaxLines ? all.size() - kMaxLines : 0;
  file->lines_.assign(std::make_move_iterator(all.begin() + static_cast<std::ptrdiff_t>(from)),
                      std::make_move_iterator(all.end()));
  return file;
}

bool HistoryFile::Keeps(std::string_view line) {
  const bool blank = line.find_first_not_of(" \t") == std::string_view::npos;
  return !blank && line.front() != ' ' && line.find_first_of("\r\n") == std::string_view::npos;
}

Status HistoryFile::Append(std::string_view line) {
  if (!Keeps(line)) return Status::OK();
  lines_.emplace_back(line);
  if (lines_.size() > kMaxLines) lines_.erase(lines_.begin());
  if (lines_in_file_ + 1 > kMaxLines) return Rewrite();
  const int fd = platform::OpenRegularFile(path_, platform::OpenFor::kAppending);
  if (fd < 0) return CannotOpen(path_, fd, "open it");
  std::string text = last_line_open_ ? "\n" : "";
  text.append(line);
  text += '\n';
  const bool written = platform::WriteDescriptor(fd, text);
  platform::CloseDescriptor(fd);
  if (!written) return CannotUse(path_, "write it");
  last_line_open_ = false;
  ++lines_in_file_;
  return Status::OK();
}

// The file emptied and filled with the lines kept: at most kMaxLines lines
// of a short text each, so that writing it whole at a line's end is cheap.
Status HistoryFile::Rewrite() {
  std::string text;
  for (const std::string& l : lines_) text += l + "\n";
  const int fd = platform::OpenRegularFile(path_, platform::OpenFor::kReplacing);
  if (fd < 0) return CannotOpen(path_, fd, "open it");
  const bool written = platform::WriteDescriptor(fd, text);
  platform::CloseDescriptor(fd);
  if (!written) return CannotUse(path_, "write it");
  lines_in_file_ = lines_.size();
  return Status::OK();
}

}  // namespace vorn::console
