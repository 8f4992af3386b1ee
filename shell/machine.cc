#include "base/short_text.h"
#include "shell/machine.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "base/utf8.h"
#include "console/output.h"
#include "explorer/value_text.h"
#include "shell/json_out.h"

namespace vorn::shell::machine {

namespace {

// Output is written in pieces of about this size as it is made.
constexpr size_t kFlushAt = size_t(64) << 10;

// The names a value's "type" takes.
std::string_view TypeName(codec::FieldType tag) { return codec::NamesOfTag(tag).type; }

void AppendRaw(Record& out, uint8_t tag, ByteView payload) {
  out.push_back(Label("type", "raw"));
  out.push_back(Int("tag", tag));
  out.push_back(Hex("value", payload.str()));
}

}  // namespace

bool IsValidUtf8(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const size_t n = bytes.size();
  size_t i = 0;
  // Plain ASCII eight bytes at a time: nearly every key and value.
  for (uint64_t word; i + 8 <= n; i += 8) {
    std::memcpy(&word, p + i, 8);
    if (word & 0x8080808080808080ull) break;
  }
  while (i < n) {
    if (p[i] < 0x80) {
      ++i;
      continue;
    }
    const size_t len = utf8::SequenceLength(p + i, n - i);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

std::string LossyUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + 8);
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  for (size_t i = 0, n = bytes.size(); i < n;) {
    const size_t len = utf8::SequenceLength(p + i, n - i);
    if (len == 0) {
      out += "\xEF\xBF\xBD";
      ++i;
    } else {
      out.append(bytes.substr(i, len));
      i += len;
    }
  }
  return out;
}

std::string EscapedPathText(const std::vector<std::string>& path) {
  std::string out;
  for (size_t i = 0; i < path.size(); ++i) {
    if (i) out += '.';
    for (char c : path[i]) {
      if (c == '.' || c == '\\') out += '\\';
      out += c;
    }
  }
  return out;
}

void AppendValueFields(Record& out, ByteView stored, std::string& text,
                       std::optional<codec::Undecodable>* undecodable) {
  if (stored.absent()) {
    out.push_back(Label("type", "bucket"));
    out.push_back(Null("tag"));
    out.push_back(Marker("value"));
    return;
  }
  if (stored.empty()) {  // no bytes at all: not even a tag
    out.push_back(Label("type", "nil"));
    out.push_back(Null("tag"));
    out.push_back(Null("value"));
    return;
  }
  const uint8_t tag = stored[0];
  const ByteView payload(stored.data() + 1, stored.size() - 1);
  const std::string_view type = TypeName(tag);
  if (type == "raw") return AppendRaw(out, tag, payload);
  if (payload.empty()) {
    // A tag alone: its type's empty value where it has one.
    out.push_back(Label("type", type));
    out.push_back(Int("tag", tag));
    out.push_back(tag == codec::TypeString ? Bytes("value", "") : Null("value"));
    return;
  }
  Field value = Null("value");
  switch (tag) {
    case codec::TypeBool:
      if (auto v = codec::BytesToBool(payload)) value = Bool("value", *v);
      break;
    case codec::TypeInt32:
    case codec::TypeInt64:
      if (auto v = codec::FieldToInt64(tag, payload)) value = Int("value", *v);
      break;
    case codec::TypeFloat64:
      if (auto v = codec::FieldToFloat64(tag, payload)) value = Double("value", *v);
      break;
    case codec::TypeString:
      value = Bytes("value", payload.str());
      break;
    case codec::TypeTime:
      if (auto t = codec::BytesToDatetime(payload, "string", undecodable)) {
        // An offset with seconds, or of a day or more, has no RFC 3339 form
        // (its hours run to 23): the same instant in UTC.
        constexpr int32_t day = 24 * 3600;
        if (!t->utc && (t->offset_seconds % 60 != 0 || t->offset_seconds >= day ||
                        t->offset_seconds <= -day)) {
          t->utc = true;
        }
        if (auto s = codec::FormatDatetime(*t)) {
          text = std::move(*s);
          value = Label("value", text);
        }
      }
      break;
    default:  // nil with a payload
      break;
  }
  if (value.kind == Field::Kind::Null) return AppendRaw(out, tag, payload);
  out.push_back(Label("type", type));
  out.push_back(Int("tag", tag));
  out.push_back(value);
}

// ---------------------------------------------------------------------------

namespace {

// The stream the JSON writer writes into: a buffer of kFlushAt bytes
// written out whenever it fills (so that a long value goes out while it is
// written, never held whole a second time), or, when holding, grown.
class OutStream {
 public:
  using Ch = char;
  OutStream(bool hold, Renderer::Sink sink)
      : hold_(hold), sink_(std::move(sink)), buf_(kFlushAt, '\0') {}
  void Put(char c) {
    if (len_ == buf_.size()) Overflow(1);
    buf_[len_++] = c;
  }
  void Write(std::string_view s) {
    if (buf_.size() - len_ < s.size()) Overflow(s.size());
    std::memcpy(buf_.data() + len_, s.data(), s.size());
    len_ += s.size();
  }
  // A place for n more bytes, and then how many were written there.
  char* Room(size_t n) {
    if (buf_.size() - len_ < n) Overflow(n);
    return buf_.data() + len_;
  }
  void Used(size_t n) { len_ += n; }
  void Flush() {}
  // Writes the buffer out once it is large enough, unless holding.
  void Drain() {
    if (!hold_ && len_ >= kFlushAt) WriteOut();
  }
  void WriteOut() {
    if (len_ > 0) {
      const std::string_view bytes(buf_.data(), len_);
      if (!sink_) {
        console::Out(bytes);
      } else if (error_.ok()) {
        error_ = sink_(bytes);
      }
    }
    len_ = 0;
  }
  const Status& error() const { return error_; }
  void Drop() { len_ = 0; }

 private:
  // Room for `need` more bytes.
  void Overflow(size_t need) {
    if (!hold_) WriteOut();
    if (buf_.size() - len_ < need) buf_.resize(std::max(2 * buf_.size(), len_ + need));
  }

  bool hold_;
  Renderer::Sink sink_;
  Status error_;
  std::string buf_;
  size_t len_ = 0;
};

using JsonWriter = JsonOut<OutStream>;

std::string HexOf(std::string_view bytes) {
  std::string out;
  AppendHex(out, bytes);
  return out;
}

// The text of a number as JSON writes it, for CSV and TSV too.
void AppendDouble(std::string& out, double d) {
  if (std::isnan(d)) {
    out += "NaN";
  } else if (std::isinf(d)) {
    out += d > 0 ? "Infinity" : "-Infinity";
  } else {
    StringOut text{out};
    JsonOut<StringOut>(text).Double(d);
  }
}

template <typename N>
void AppendNumber(std::string& out, N n) {
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, n);
  out.append(buf, size_t(r.ptr - buf));
}

}  // namespace

struct Renderer::Impl {
  Impl(OutputFormat f, bool hold, Sink sink) : format(f), os(hold, std::move(sink)), json(os) {}

  OutputFormat format;
  OutStream os;
  JsonWriter json;
  std::string name, cell, line;
  // The path of the records last written, encoded once: records of one
  // bucket all carry it.
  struct KeptPath {
    bool kept = false;
    std::vector<std::string> path;
    std::string name, json, hexJson;  // hexJson empty when every name is UTF-8
  } keptJsonPath, keptCellPath;

  bool Delimited() const { return format == OutputFormat::Csv || format == OutputFormat::Tsv; }

  void JsonString(std::string_view s) { json.String(s.data(), s.size()); }
  void JsonKey(std::string_view s) { json.Key(s.data(), s.size()); }

  void JsonField(const Field& f) {
    JsonKey(f.name);
    switch (f.kind) {
      case Field::Kind::Null:
        json.Null();
        break;
      case Field::Kind::Bool:
        json.Bool(f.b);
        break;
      case Field::Kind::Int:
        json.Int64(f.i);
        break;
      case Field::Kind::Uint:
        json.Uint64(f.u);
        break;
      case Field::Kind::Double:
        if (std::isfinite(f.d)) {
          json.Double(f.d);
        } else {
          JsonString(std::isnan(f.d) ? "NaN" : f.d > 0 ? "Infinity" : "-Infinity");
        }
        break;
      case Field::Kind::Label:
        JsonString(f.Text());
        break;
      case Field::Kind::Hex:
        JsonString(HexOf(f.Text()));
        break;
      case Field::Kind::Bytes:
        if (IsValidUtf8(f.Text())) {
          JsonString(f.Text());
        } else {
          JsonString(LossyUtf8(f.Text()));
          JsonKey(std::string(f.name) + "_hex");
          JsonString(HexOf(f.Text()));
        }
        break;
      case Field::Kind::Path:
        if (!Kept(keptJsonPath, f)) KeepJsonPath(f);
        json.Raw(keptJsonPath.json);
        if (!keptJsonPath.hexJson.empty()) {
          JsonKey(std::string(f.name) + "_hex");
          json.Raw(keptJsonPath.hexJson);
        }
        break;
      case Field::Kind::Marker:
        json.StartObject();
        json.EndObject();
        break;
      case Field::Kind::Stored:  // expanded before it reaches the renderer
        json.Null();
        break;
      case Field::Kind::Object:
        JsonObject(*f.object);
        break;
      case Field::Kind::Array:
        json.StartArray();
        for (const Record& r : *f.array) JsonObject(r);
        json.EndArray();
        break;
    }
  }

  static bool Kept(const KeptPath& k, const Field& f) {
    return k.kept && k.name == f.name && k.path == *f.path;
  }
  static void Keep(KeptPath& k, const Field& f) {
    k.kept = true;
    k.path = *f.path;
    k.name = f.name;
    k.json.clear();
    k.hexJson.clear();
  }
  // The path as JSON: an array of its names, and of their hex when one is
  // no UTF-8.
  void KeepJsonPath(const Field& f) {
    Keep(keptJsonPath, f);
    StringOut names{keptJsonPath.json};
    JsonOut<StringOut> j(names);
    bool valid = true;
    j.StartArray();
    for (const std::string& n : *f.path) {
      const bool utf8 = IsValidUtf8(n);
      valid = valid && utf8;
      const std::string text = utf8 ? n : LossyUtf8(n);
      j.String(text.data(), text.size());
    }
    j.EndArray();
    if (valid) return;
    StringOut hexes{keptJsonPath.hexJson};
    JsonOut<StringOut> h(hexes);
    h.StartArray();
    for (const std::string& n : *f.path) {
      const std::string hex = HexOf(n);
      h.String(hex.data(), hex.size());
    }
    h.EndArray();
  }

  // The names of the last flat row's fields as JSON bytes, each with the
  // separator before it and the colon after: rows of a listing share their
  // names, and a row then writes `,"type":` as one run.
  struct KeptName {
    std::string name, json;
  };
  std::vector<KeptName> keptNames;

  const std::string& NameJson(size_t i, std::string_view fieldName) {
    if (i >= keptNames.size()) keptNames.resize(i + 1);
    KeptName& k = keptNames[i];
    if (k.json.empty() || !SameShortText(k.name, fieldName)) {
      k.name = fieldName;
      k.json.assign(i > 0 ? 1 : 0, ',');
      StringOut to{k.json};
      JsonOut<StringOut>::Quoted(to, fieldName.data(), fieldName.size());
      k.json += ':';
    }
    return k.json;
  }

  // Whether every field of r is one name and one plain value: nothing
  // nested, and no bytes or path that needs a "_hex" field beside it.
  bool Flat(const Record& r) {
    for (const Field& f : r) {
      switch (f.kind) {
        case Field::Kind::Object:
        case Field::Kind::Array:
          return false;
        case Field::Kind::Bytes:
          if (!IsValidUtf8(f.Text())) return false;
          break;
        case Field::Kind::Path:
          if (!Kept(keptJsonPath, f)) KeepJsonPath(f);
          if (!keptJsonPath.hexJson.empty()) return false;
          break;
        default:
          break;
      }
    }
    return true;
  }

  // A flat row as one object, written straight to the stream: the same
  // bytes JsonObject writes, without a writer call for each name and value.
  void FlatJsonObject(const Record& r) {
    json.Separator();
    os.Put('{');
    for (size_t i = 0; i < r.size(); ++i) {
      os.Write(NameJson(i, r[i].name));
      FlatJsonValue(r[i]);
    }
    os.Put('}');
  }

  void FlatJsonValue(const Field& f) {
    switch (f.kind) {
      case Field::Kind::Bool:
        return os.Write(f.b ? "true" : "false");
      case Field::Kind::Int:
      case Field::Kind::Uint: {
        char* to = os.Room(24);
        const auto r = f.kind == Field::Kind::Int ? std::to_chars(to, to + 24, f.i)
                                                  : std::to_chars(to, to + 24, f.u);
        return os.Used(size_t(r.ptr - to));
      }
      case Field::Kind::Double:
        if (std::isfinite(f.d)) {
          char* to = os.Room(32);
          const char* end = rapidjson::internal::dtoa(f.d, to, JsonWriter::kMaxDecimalPlaces);
          return os.Used(size_t(end - to));
        }
        return Quoted(std::isnan(f.d) ? "NaN" : f.d > 0 ? "Infinity" : "-Infinity");
      case Field::Kind::Label:
      case Field::Kind::Bytes:  // valid UTF-8 (Flat)
        return Quoted(f.Text());
      case Field::Kind::Hex: {
        char* to = os.Room(2 * f.size + 2);
        *to++ = '"';
        for (size_t i = 0; i < f.size; ++i) {
          const auto c = static_cast<unsigned char>(f.data[i]);
          *to++ = kHexDigits[c >> 4];
          *to++ = kHexDigits[c & 15];
        }
        *to = '"';
        return os.Used(2 * f.size + 2);
      }
      case Field::Kind::Path:  // kept by Flat
        return os.Write(keptJsonPath.json);
      case Field::Kind::Marker:
        return os.Write("{}");
      default:  // Null, and Stored (expanded before it reaches the renderer)
        return os.Write("null");
    }
  }
  void Quoted(std::string_view s) { JsonWriter::Quoted(os, s.data(), s.size()); }

  // A row of a listing: flat rows in one pass, any other through the writer.
  void JsonRow(const Record& r) {
    if (Flat(r)) {
      FlatJsonObject(r);
    } else {
      JsonObject(r);
    }
  }

  void JsonFields(const Record& r) {
    for (const Field& f : r) JsonField(f);
  }
  void JsonObject(const Record& r) {
    json.StartObject();
    JsonFields(r);
    json.EndObject();
  }
  // One document ends: its line end, and a fresh writer state.
  void EndDocument() {
    os.Put('\n');
    json.Reset(os);
    os.Drain();
  }

  // The cell text of a field in CSV and TSV: every byte as stored.
  void CellText(const Field& f, std::string& out) {
    switch (f.kind) {
      case Field::Kind::Null:
      case Field::Kind::Marker:
      case Field::Kind::Object:
      case Field::Kind::Array:
      case Field::Kind::Stored:
        break;
      case Field::Kind::Bool:
        out += f.b ? "true" : "false";
        break;
      case Field::Kind::Int:
        AppendNumber(out, f.i);
        break;
      case Field::Kind::Uint:
        AppendNumber(out, f.u);
        break;
      case Field::Kind::Double:
        AppendDouble(out, f.d);
        break;
      case Field::Kind::Bytes:
      case Field::Kind::Label:
        out.append(f.Text());
        break;
      case Field::Kind::Hex:
        AppendHex(out, f.Text());
        break;
      case Field::Kind::Path:
        if (!Kept(keptCellPath, f)) {
          Keep(keptCellPath, f);
          keptCellPath.json = EscapedPathText(*f.path);
        }
        out += keptCellPath.json;
        break;
    }
  }

  // A row's cell written in place: numbers and truth values hold no byte
  // to quote or escape, and texts go to Cell without a copy between.
  void RowCell(const Field& f, bool first) {
    switch (f.kind) {
      case Field::Kind::Int:
      case Field::Kind::Uint: {
        if (!first) os.Put(format == OutputFormat::Csv ? ',' : '\t');
        char* to = os.Room(24);
        const auto r = f.kind == Field::Kind::Int ? std::to_chars(to, to + 24, f.i)
                                                  : std::to_chars(to, to + 24, f.u);
        os.Used(size_t(r.ptr - to));
        return;
      }
      case Field::Kind::Double:
        if (std::isfinite(f.d)) return NumberCell(f.d, first);
        break;
      case Field::Kind::Bytes:
      case Field::Kind::Label:
        return Cell(f.Text(), first);
      default:
        break;
    }
    cell.clear();
    CellText(f, cell);
    Cell(cell, first);
  }
  // A finite number's cell: digits, sign, point and exponent, nothing to
  // quote or escape.
  void NumberCell(double d, bool first) {
    if (!first) os.Put(format == OutputFormat::Csv ? ',' : '\t');
    char* to = os.Room(32);
    const char* end = rapidjson::internal::dtoa(d, to, JsonWriter::kMaxDecimalPlaces);
    os.Used(size_t(end - to));
  }

  // One cell, quoted (CSV) or escaped (TSV) as its format asks, written
  // as the runs between the bytes that need it.
  void Cell(std::string_view text, bool first) {
    if (format == OutputFormat::Csv) {
      if (!first) os.Put(',');
      size_t i = NextOf<',', '"', '\r', '\n'>(text, 0);
      if (i == text.size()) {
        os.Write(text);
        return;
      }
      // Quoted: every quote doubled, the rest as it is.
      os.Put('"');
      size_t run = 0;
      for (i = 0; i < text.size(); ++i) {
        if (text[i] != '"') continue;
        os.Write(text.substr(run, i + 1 - run));  // the quote itself, then its double
        run = i;
      }
      os.Write(text.substr(run));
      os.Put('"');
      return;
    }
    if (!first) os.Put('\t');
    size_t run = 0;
    for (size_t i = NextOf<'\t', '\n', '\r', '\\'>(text, 0); i < text.size();
         i = NextOf<'\t', '\n', '\r', '\\'>(text, i + 1)) {
      const char* escaped = TsvEscape(text[i]);
      os.Write(text.substr(run, i - run));
      os.Write(escaped);
      run = i + 1;
    }
    os.Write(text.substr(run));
  }
  // The first of the four bytes in text from i on, or its size. Eight
  // bytes are tested at once: a word holding none of them is passed whole.
  template <char A, char B, char C, char D>
  static size_t NextOf(std::string_view text, size_t i) {
    constexpr uint64_t kOnes = 0x0101010101010101ull, kHigh = 0x8080808080808080ull;
    const size_t n = text.size();
    for (; i + 8 <= n; i += 8) {
      uint64_t w;
      std::memcpy(&w, text.data() + i, 8);
      uint64_t found = 0;
      for (const char c : {A, B, C, D}) {
        const uint64_t x = w ^ (kOnes * static_cast<unsigned char>(c));
        found |= (x - kOnes) & ~x;  // the high bit of a byte that was zero
      }
      if ((found & kHigh) != 0) break;
    }
    while (i < n && text[i] != A && text[i] != B && text[i] != C && text[i] != D) ++i;
    return i;
  }
  static const char* TsvEscape(char c) {
    switch (c) {
      case '\t':
        return "\\t";
      case '\n':
        return "\\n";
      case '\r':
        return "\\r";
      case '\\':
        return "\\\\";
      default:
        return nullptr;
    }
  }
  // RFC 4180 ends records with CR LF; TSV with LF.
  void EndLine() {
    if (format == OutputFormat::Csv) os.Put('\r');
    os.Put('\n');
    os.Drain();
  }

  // A report's fields as name,value rows, nested ones named by their path.
  void NameValueRows(const Record& r, const std::string& prefix) {
    for (const Field& f : r) {
      const std::string n = prefix + std::string(f.name);
      if (f.kind == Field::Kind::Object) {
        NameValueRows(*f.object, n + ".");
      } else if (f.kind == Field::Kind::Array) {
        for (size_t i = 0; i < f.array->size(); ++i) {
          NameValueRows((*f.array)[i], n + "." + std::to_string(i) + ".");
        }
      } else {
        cell.clear();
        CellText(f, cell);
        Cell(n, true);
        Cell(cell, false);
        EndLine();
      }
    }
  }
};

Renderer::Renderer(OutputFormat format, bool hold, Sink sink)
    : impl_(std::make_unique<Impl>(format, hold, std::move(sink))) {}

Renderer::~Renderer() = default;

void Renderer::BeginRows(const Record& head, const std::vector<std::string_view>& columns) {
  Impl& m = *impl_;
  if (m.format == OutputFormat::Json) {
    m.json.StartObject();
    m.JsonFields(head);
    m.JsonKey("rows");
    m.json.StartArray();
  } else if (m.Delimited()) {
    for (size_t i = 0; i < columns.size(); ++i) m.Cell(columns[i], i == 0);
    m.EndLine();
  }
}

void Renderer::Row(const Record& row) {
  Impl& m = *impl_;
  switch (m.format) {
    case OutputFormat::Json:
      m.JsonRow(row);
      m.os.Drain();
      break;
    case OutputFormat::Jsonl:
      m.JsonRow(row);
      m.EndDocument();
      break;
    case OutputFormat::Csv:
    case OutputFormat::Tsv:
      for (size_t i = 0; i < row.size(); ++i) m.RowCell(row[i], i == 0);
      m.EndLine();
      break;
    case OutputFormat::Text:
      break;
  }
}

void Renderer::EndRows(const Record& tail) {
  Impl& m = *impl_;
  if (m.format != OutputFormat::Json) return;
  m.json.EndArray();
  m.JsonFields(tail);
  m.json.EndObject();
  m.EndDocument();
}

void Renderer::Single(const Record& record) {
  Impl& m = *impl_;
  if (m.Delimited()) {
    m.Cell("name", true);
    m.Cell("value", false);
    m.EndLine();
    m.NameValueRows(record, "");
    return;
  }
  m.JsonObject(record);
  m.EndDocument();
}

void Renderer::BeginNested(const Record& row, std::string_view arrayName) {
  Impl& m = *impl_;
  if (m.format != OutputFormat::Json) return;
  m.json.StartObject();
  m.JsonFields(row);
  m.JsonKey(arrayName);
  m.json.StartArray();
}

void Renderer::EndNested() {
  Impl& m = *impl_;
  if (m.format != OutputFormat::Json) return;
  m.json.EndArray();
  m.json.EndObject();
  m.os.Drain();
}

Status Renderer::status() const { return impl_->os.error(); }

void Renderer::Restart() {
  impl_->os.Drop();
  impl_->json.Reset(impl_->os);
}

void Renderer::Flush() { impl_->os.WriteOut(); }

void Renderer::Finish() { impl_->os.WriteOut(); }

}  // namespace vorn::shell::machine
