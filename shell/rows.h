// A command's result made once, as rows of named, typed fields handed to a
// sink: the text layout a person reads (one per command, byte-exact) and
// the machine renderer (json, jsonl, csv, tsv) are two sinks of the same
// rows. A producer never asks which layout is in force.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "base/status.h"
#include "explorer/state.h"
#include "shell/machine.h"
#include "shell/outcome.h"
#include "shell/output_format.h"

namespace vorn::shell {

using machine::Record;

class RowSink {
 public:
  virtual ~RowSink() = default;

  // A listing: the head's fields (the command and where it ran) and the
  // rows' columns; rows follow, then the tail's figures.
  virtual void Begin(const Record& head, const std::vector<std::string_view>& columns) = 0;
  virtual void Row(const Record& row) = 0;
  virtual void End(const Record& tail) = 0;

  // Damage met in the bucket at path, which the walk went past.
  void Damage(const std::vector<std::string>& path, const Status& error) {
    damaged_ = true;
    OnDamage(path, error);
  }
  // A live read starts again on a newer state: what came so far is
  // forgotten (the sink begins its listing again itself).
  void Restart() {
    damaged_ = false;
    OnRestart();
  }
  // The rows since the last group make one whole (a step of watch): a
  // layout that lays a group out at once writes it now, with the damage met
  // in it.
  virtual void Group() {}
  // Nobody reads on (the user quit the pager): the producer stops.
  static bool Stopped();
  // Damage met in the read that came to an end, or ok.
  Outcome outcome() const {
    return damaged_ ? Outcome::Found(Outcome::Finding::kDamage) : Outcome();
  }

 protected:
  virtual void OnDamage(const std::vector<std::string>& path, const Status& error) = 0;
  virtual void OnRestart() = 0;

 private:
  bool damaged_ = false;
};

// The machine formats' sink: each row laid out as it comes (held on a live
// store until the read is known to be one state), stored values given as
// their value fields, the damage met as error lines once the rows are out.
class MachineSink : public RowSink {
 public:
  // reportTo: the state told of stored values the codec rejects, where the
  // producer does not decode them itself; null: not told here.
  MachineSink(OutputFormat format, bool hold, const explorer::State* reportTo = nullptr);
  void Begin(const Record& head, const std::vector<std::string_view>& columns) override;
  void Row(const Record& row) override;
  void End(const Record& tail) override;
  // What is laid out so far written, then the damage met as error lines.
  void Group() override;

 protected:
  void OnDamage(const std::vector<std::string>& path, const Status& error) override;
  void OnRestart() override;

 private:
  machine::Renderer out_;
  const explorer::State* reportTo_;
  Record head_;
  std::vector<std::string_view> columns_;
  Record expanded_;
  // The datetime texts of one row's values; growing keeps those made.
  std::deque<std::string> texts_;
  std::vector<std::string> damage_;
};

// A single answer or report, made once as a record: laid out by the
// command's text layout in the text format, by the machine renderer (one
// object, or a name,value table) in the others.
using TextLayout = void (*)(const Record& record);
void Present(OutputFormat format, const Record& record, TextLayout text);

// One field of a row by its name; null when the row has none.
const machine::Field* FieldNamed(const Record& row, std::string_view name);

// The error line of damage met in the bucket at path.
std::string DamageLine(const std::vector<std::string>& path, const Status& error);

}  // namespace vorn::shell
