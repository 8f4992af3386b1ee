#include "shell/rows.h"

#include <array>
#include <map>
#include <string>

#include "console/output.h"
#include "console/pager.h"
#include "shell/listing.h"
#include "shell/text.h"

namespace vorn::shell {

namespace {

// NAME_type, NAME_tag and NAME_value, made once for each name.
const std::array<std::string_view, 3>& ValueFieldNames(std::string_view name) {
  struct Names {
    std::array<std::string, 3> text;
    std::array<std::string_view, 3> views;
  };
  static std::map<std::string, Names, std::less<>> made;
  auto it = made.find(name);
  if (it == made.end()) {
    Names n;
    const std::string prefix(name);
    n.text = {prefix + "_type", prefix + "_tag", prefix + "_value"};
    it = made.emplace(prefix, std::move(n)).first;
    for (size_t i = 0; i < 3; ++i) it->second.views[i] = it->second.text[i];
  }
  return it->second.views;
}

}  // namespace

bool RowSink::Stopped() { return console::OutputStopped(); }

MachineSink::MachineSink(OutputFormat format, bool hold, const explorer::State* reportTo)
    : out_(format, hold), reportTo_(reportTo) {}

void MachineSink::Begin(const Record& head, const std::vector<std::string_view>& columns) {
  head_ = head;
  columns_ = columns;
  out_.BeginRows(head_, columns_);
}

void MachineSink::Row(const Record& row) {
  // A stored value becomes its value fields: type, tag and value, or,
  // named otherwise ("old"), old_type, old_tag and old_value.
  expanded_.clear();
  size_t stored = 0;
  for (const machine::Field& f : row) {
    if (f.kind != machine::Field::Kind::Stored) {
      expanded_.push_back(f);
      continue;
    }
    if (texts_.size() <= stored) texts_.emplace_back();
    std::optional<codec::Undecodable> undecodable;
    const size_t first = expanded_.size();
    machine::AppendValueFields(expanded_, *f.stored, texts_[stored++],
                               reportTo_ != nullptr ? &undecodable : nullptr);
    if (reportTo_ != nullptr) reportTo_->ReportUndecodable(undecodable);
    if (f.name != "value") {
      const std::array<std::string_view, 3>& names = ValueFieldNames(f.name);
      for (size_t i = 0; i < 3 && first + i < expanded_.size(); ++i) {
        expanded_[first + i].name = names[i];
      }
    }
  }
  out_.Row(expanded_);
}

void MachineSink::End(const Record& tail) {
  out_.EndRows(tail);
  for (const std::string& line : damage_) console::LogError(line);
  out_.Finish();
}

void MachineSink::Group() {
  // A group out as soon as it is whole: a program following watch's steps
  // on a pipe must not wait for a buffer to fill.
  out_.Flush();
  for (const std::string& line : damage_) console::LogError(line);
  damage_.clear();
}

void MachineSink::OnDamage(const std::vector<std::string>& path, const Status& error) {
  damage_.push_back(DamageLine(path, error));
}

void MachineSink::OnRestart() {
  out_.Restart();
  damage_.clear();
  out_.BeginRows(head_, columns_);
}

void Present(OutputFormat format, const Record& record, TextLayout text) {
  if (format == OutputFormat::Text) return text(record);
  machine::Renderer out(format, false);
  out.Single(record);
  out.Finish();
}

const machine::Field* FieldNamed(const Record& row, std::string_view name) {
  for (const machine::Field& f : row) {
    if (f.name == name) return &f;
  }
  return nullptr;
}

std::string DamageLine(const std::vector<std::string>& path, const Status& error) {
  return ShownOnErr(PathText(path), false) + ": " + error.message();
}

}  // namespace vorn::shell
