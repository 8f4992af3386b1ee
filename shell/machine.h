// The machine formats (JSON, JSON Lines, CSV, TSV): a command hands its
// result over as records of named, typed fields, and the renderer lays them
// out, alone on standard output, written as they come (or held until a live
// read is known to have read one state).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/byte_view.h"
#include "base/hex.h"
#include "base/status.h"
#include "codec/typed_bucket.h"
#include "shell/output_format.h"

namespace vorn::shell::machine {

struct Field;
using Record = std::vector<Field>;

// One named field. Bytes are bytes from the file (keys, strings, names):
// JSON gives them as a string when they are valid UTF-8, otherwise a lossy
// string (U+FFFD for each byte that starts no valid sequence) and beside it
// "<name>_hex", the exact bytes in hex. CSV and TSV give them exactly.
struct Field {
  enum class Kind : uint8_t {
    Null,
    Bool,
    Int,
    Uint,
    Double,
    Bytes,
    Label,
    Hex,
    Path,
    Marker,
    Object,
    Array,
    // A value as stored (absent: a nested bucket), for a command's rows: the
    // machine sink gives it as the value fields (AppendValueFields), a text
    // layout as the listing shows it. Never handed to the renderer itself.
    Stored
  };
  std::string_view name;
  Kind kind = Kind::Null;
  size_t size = 0;  // of data
  // Small, as a listing makes a few for every row.
  union {
    bool b;
    int64_t i;
    uint64_t u = 0;
    double d;
    const char* data;                      // Bytes, Label (ASCII), Hex (written as hex)
    const std::vector<std::string>* path;  // Path
    const Record* object;                  // Object
    const std::vector<Record>* array;      // Array of objects
    const ByteView* stored;                // Stored
  };
  std::string_view Text() const { return {data, size}; }
};

inline Field Named(std::string_view n, Field::Kind k) {
  Field f;
  f.name = n;
  f.kind = k;
  return f;
}
inline Field Null(std::string_view n) { return Named(n, Field::Kind::Null); }
inline Field Bool(std::string_view n, bool v) {
  Field f = Named(n, Field::Kind::Bool);
  f.b = v;
  return f;
}
inline Field Int(std::string_view n, int64_t v) {
  Field f = Named(n, Field::Kind::Int);
  f.i = v;
  return f;
}
inline Field Uint(std::string_view n, uint64_t v) {
  Field f = Named(n, Field::Kind::Uint);
  f.u = v;
  return f;
}
inline Field Double(std::string_view n, double v) {
  Field f = Named(n, Field::Kind::Double);
  f.d = v;
  return f;
}
inline Field Bytes(std::string_view n, std::string_view v) {
  Field f = Named(n, Field::Kind::Bytes);
  f.data = v.data();
  f.size = v.size();
  return f;
}
inline Field Label(std::string_view n, std::string_view v) {
  Field f = Named(n, Field::Kind::Label);
  f.data = v.data();
  f.size = v.size();
  return f;
}
inline Field Hex(std::string_view n, std::string_view v) {
  Field f = Named(n, Field::Kind::Hex);
  f.data = v.data();
  f.size = v.size();
  return f;
}
inline Field Path(std::string_view n, const std::vector<std::string>& v) {
  Field f = Named(n, Field::Kind::Path);
  f.path = &v;
  return f;
}
inline Field Marker(std::string_view n) { return Named(n, Field::Kind::Marker); }
inline Field Object(std::string_view n, const Record& v) {
  Field f = Named(n, Field::Kind::Object);
  f.object = &v;
  return f;
}
inline Field Array(std::string_view n, const std::vector<Record>& v) {
  Field f = Named(n, Field::Kind::Array);
  f.array = &v;
  return f;
}

inline Field Stored(std::string_view n, const ByteView& v) {
  Field f = Named(n, Field::Kind::Stored);
  f.stored = &v;
  return f;
}

// Appends the fields of a stored value (absent: the key names a nested
// bucket): "type", "tag" and "value", decoded by the codec. text keeps a
// datetime's text; it must outlive the record. What the codec rejected is
// handed back in *undecodable, when given.
void AppendValueFields(Record& out, ByteView stored, std::string& text,
                       std::optional<codec::Undecodable>* undecodable = nullptr);

using vorn::AppendHex;  // lower-case hex of bytes (base/hex.h)
// Bytes as valid UTF-8: each byte that starts no valid sequence becomes U+FFFD.
bool IsValidUtf8(std::string_view bytes);
std::string LossyUtf8(std::string_view bytes);
// A path as one text that keeps every byte: the names joined by ".", a "."
// or "\" inside a name escaped by a "\".
std::string EscapedPathText(const std::vector<std::string>& path);

class Renderer {
 public:
  // Where the laid-out bytes go; standard output when none is given. Its
  // first error is kept (status()) and nothing more is written after it.
  using Sink = std::function<Status(std::string_view)>;

  // hold: keep everything until Finish (a live read may start again).
  Renderer(OutputFormat format, bool hold, Sink sink = nullptr);
  ~Renderer();
  Renderer(const Renderer&) = delete;
  Renderer& operator=(const Renderer&) = delete;

  // A listing. JSON: one document, head's fields, "rows" (an array of the
  // rows), tail's fields. JSON Lines: one object a row. CSV and TSV: a
  // header row of the columns, then one row a record (fields in the
  // columns' order).
  void BeginRows(const Record& head, const std::vector<std::string_view>& columns);
  void Row(const Record& row);
  void EndRows(const Record& tail);

  // A single answer or a report. JSON and JSON Lines: one object on one
  // line. CSV and TSV: a name,value table, nested fields named by their
  // path ("summary.keys", "problems.0.page").
  void Single(const Record& record);

  // JSON only: a row that holds rows of its own, as an array named
  // arrayName after row's fields (a bucket's entries inside the bucket's
  // own entry). Rows and nested rows follow until EndNested.
  void BeginNested(const Record& row, std::string_view arrayName);
  void EndNested();

  // The sink's first error; ok when none (or no sink).
  Status status() const;

  // A live read starts again: what is held is dropped.
  void Restart();
  // Writes what is gathered so far (not held: a follower of a stream sees
  // each step as it comes); what follows goes on the same document.
  void Flush();
  // Writes what is left.
  void Finish();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vorn::shell::machine
