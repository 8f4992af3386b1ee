#include "base/short_text.h"
#include "shell/load_records.h"

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "codec/encode.h"
#include "codec/typed_bucket.h"
#include "pagestore/platform.h"

namespace vorn::shell {

namespace {

using explorer::NewKey;

// Lines of a file, read in pieces of a MiB; each without its "\n".
class LineReader {
 public:
  static Result<std::unique_ptr<LineReader>> Open(const std::string& path) {
    auto file = pagestore::OpenFile(path, /*read_only=*/true);
    if (!file.ok()) return file.status();
    auto reader = std::unique_ptr<LineReader>(new LineReader());
    reader->file_ = std::move(*file);
    return reader;
  }

  // False at the end of the file; a read error is status().
  bool Next(std::string* line) {
    line->clear();
    for (;;) {
      const size_t end = buffer_.find('\n', at_);
      if (end != std::string::npos) {
        line->append(buffer_, at_, end - at_);
        at_ = end + 1;
        ++number_;
        return true;
      }
      line->append(buffer_, at_, std::string::npos);
      buffer_.clear();
      at_ = 0;
      if (!Fill()) {
        if (line->empty()) return false;
        ++number_;
        return true;
      }
    }
  }

  size_t number() const { return number_; }  // of the last line read, from 1
  const Status& status() const { return status_; }

 private:
  LineReader() = default;

  bool Fill() {
    buffer_.resize(size_t{1} << 20);
    auto n = file_->ReadAt(reinterpret_cast<uint8_t*>(buffer_.data()), buffer_.size(), offset_);
    if (!n.ok()) status_ = n.status();
    const size_t got = n.ok() ? *n : 0;
    buffer_.resize(got);
    offset_ += static_cast<int64_t>(got);
    return got > 0;
  }

  std::unique_ptr<pagestore::File> file_;
  std::string buffer_;
  size_t at_ = 0;
  int64_t offset_ = 0;
  size_t number_ = 0;
  Status status_;
};

// A record's fields, as either kind of format gives them.
struct Fields {
  std::string origin;
  std::vector<std::string> path;
  std::string key;
  std::string type;
  std::optional<int64_t> tag;
  // The value: JSON gives it typed; CSV and TSV as text.
  enum class Kind { Null, Bool, Number, Text, Object } kind = Kind::Null;
  bool b = false;
  std::string text;  // Text; Number: its JSON text
  bool isInteger = false;
  int64_t integer = 0;
  double number = 0;
  std::optional<uint64_t> sequence;
};

Status FieldError(const std::string& origin, std::string_view field, const std::string& why) {
  return Status::InvalidArgument(origin + ": field " + std::string(field) + ": " + why);
}

std::optional<std::string> FromHex(std::string_view hex) {
  if (hex.size() % 2 != 0) return std::nullopt;
  std::string out;
  out.reserve(hex.size() / 2);
  for (size_t i = 0; i < hex.size(); i += 2) {
    unsigned v = 0;
    auto [end, ec] = std::from_chars(hex.data() + i, hex.data() + i + 2, v, 16);
    if (ec != std::errc() || end != hex.data() + i + 2) return std::nullopt;
    out += static_cast<char>(v);
  }
  return out;
}

template <typename T>
std::optional<T> ParseInteger(std::string_view text) {
  T v{};
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return v;
}

// Days from 1970-01-01 to a civil date (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// A datetime as export writes it: YYYY-MM-DDTHH:MM:SS[.fraction](Z|+HH:MM|-HH:MM).
std::optional<std::string> EncodeDatetimeText(std::string_view t) {
  auto digits = [&](size_t at, size_t n) -> std::optional<unsigned> {
    if (at + n > t.size()) return std::nullopt;
    return ParseInteger<unsigned>(t.substr(at, n));
  };
  if (t.size() < 20 || t[4] != '-' || t[7] != '-' || t[10] != 'T' || t[13] != ':' || t[16] != ':')
    return std::nullopt;
  auto y = digits(0, 4), mo = digits(5, 2), d = digits(8, 2), h = digits(11, 2), mi = digits(14, 2),
       s = digits(17, 2);
  if (!y || !mo || !d || !h || !mi || !s || *mo < 1 || *mo > 12 || *d < 1 || *d > 31 || *h > 23 ||
      *mi > 59 || *s > 59)
    return std::nullopt;
  size_t at = 19;
  uint32_t nanos = 0;
  if (at < t.size() && t[at] == '.') {
    size_t n = 0;
    for (++at; at < t.size() && n < 9 && t[at] >= '0' && t[at] <= '9'; ++at, ++n)
      nanos = nanos * 10 + static_cast<uint32_t>(t[at] - '0');
    if (n == 0) return std::nullopt;
    for (; n < 9; ++n) nanos *= 10;
  }
  int16_t zone = codec::datetimeUtcMinutes;
  int64_t offsetSeconds = 0;
  if (at + 1 == t.size() && t[at] == 'Z') {
    ++at;
  } else if (at + 6 == t.size() && (t[at] == '+' || t[at] == '-') && t[at + 3] == ':') {
    auto oh = digits(at + 1, 2), om = digits(at + 4, 2);
    if (!oh || !om || *om > 59) return std::nullopt;
    const int sign = t[at] == '+' ? 1 : -1;
    zone = static_cast<int16_t>(sign * static_cast<int>(*oh * 60 + *om));
    offsetSeconds = int64_t{zone} * 60;
    at += 6;
  } else {
    return std::nullopt;
  }
  const int64_t local = DaysFromCivil(*y, *mo, *d) * 86400 + *h * 3600 + *mi * 60 + *s;
  return codec::EncodeUnixTime(local - offsetSeconds, nanos, zone);
}

std::optional<double> ParseDoubleText(const std::string& text) {
  if (text == "NaN") return std::nan("");
  if (text == "Infinity") return HUGE_VAL;
  if (text == "-Infinity") return -HUGE_VAL;
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  if (end != text.c_str() + text.size()) return std::nullopt;
  return v;
}

// The stored bytes of a typed value, from its fields (whose origin, path
// and key move into the new key: a record is not copied on its way).
Status Encode(Fields& f, NewKey* out) {
  out->origin = f.origin;
  out->path = std::move(f.path);
  out->key = std::move(f.key);
  const std::string_view type = f.type;
  auto tagIs = [&](codec::FieldType want) -> Status {
    if (!f.tag || *f.tag != want)
      return FieldError(f.origin, "tag",
                        "not " + std::to_string(want) + " for type " + std::string(type));
    return Status::OK();
  };
  auto bad = [&](const std::string& why) { return FieldError(f.origin, "value", why); };
  const bool null =
      f.kind == Fields::Kind::Null || (f.kind == Fields::Kind::Text && f.text.empty());
  if (type == "bucket") {
    if (f.tag) return FieldError(f.origin, "tag", "a bucket has none");
    out->bucket = true;
    out->sequence = f.sequence.value_or(0);
    return Status::OK();
  }
  if (type == "nil") {
    if (f.tag && *f.tag != codec::TypeNil) return tagIs(codec::TypeNil);
    if (!null) return bad("a nil has no value");
    out->value = f.tag ? codec::EncodeNil() : std::string();
    return Status::OK();
  }
  if (type == "raw") {
    if (!f.tag || *f.tag < 0 || *f.tag > 255) return FieldError(f.origin, "tag", "not a byte");
    const std::string hex = f.kind == Fields::Kind::Text ? f.text : std::string();
    auto bytes = FromHex(hex);
    if (!bytes || (f.kind != Fields::Kind::Text && !null)) return bad("not hex");
    out->value = codec::EncodeTagged(static_cast<codec::FieldType>(*f.tag), *bytes);
    return Status::OK();
  }
  struct Typed {
    std::string_view name;
    codec::FieldType tag;
  };
  static const Typed kTyped[] = {{"bool", codec::TypeBool},     {"int32", codec::TypeInt32},
                                 {"int64", codec::TypeInt64},   {"float64", codec::TypeFloat64},
                                 {"string", codec::TypeString}, {"datetime", codec::TypeTime}};
  const Typed* typed = nullptr;
  for (const Typed& t : kTyped)
    if (type == t.name) typed = &t;
  if (!typed) return FieldError(f.origin, "type", "unknown type " + std::string(type));
  if (Status s = tagIs(typed->tag); !s.ok()) return s;
  // A tag alone: no payload (a string's is the empty text, below).
  if (null && typed->tag != codec::TypeString) {
    out->value = codec::EncodeTagged(typed->tag, "");
    return Status::OK();
  }
  switch (typed->tag) {
    case codec::TypeBool:
      if (f.kind == Fields::Kind::Bool) {
        out->value = codec::EncodeBool(f.b);
      } else if (f.kind == Fields::Kind::Text && (f.text == "true" || f.text == "false")) {
        out->value = codec::EncodeBool(f.text == "true");
      } else {
        return bad("not a bool");
      }
      return Status::OK();
    case codec::TypeInt32:
    case codec::TypeInt64: {
      std::optional<int64_t> v;
      if (f.kind == Fields::Kind::Number && f.isInteger) v = f.integer;
      if (f.kind == Fields::Kind::Text) v = ParseInteger<int64_t>(f.text);
      if (!v) return bad("not an integer");
      if (typed->tag == codec::TypeInt64) {
        out->value = codec::EncodeInt64(*v);
      } else if (*v < INT32_MIN || *v > INT32_MAX) {
        return bad("out of the int32 range");
      } else {
        out->value = codec::EncodeInt32(static_cast<int32_t>(*v));
      }
      return Status::OK();
    }
    case codec::TypeFloat64: {
      std::optional<double> v;
      if (f.kind == Fields::Kind::Number) v = f.number;
      if (f.kind == Fields::Kind::Text) v = ParseDoubleText(f.text);
      if (!v) return bad("not a number");
      out->value = codec::EncodeFloat64(*v);
      return Status::OK();
    }
    case codec::TypeString:
      if (f.kind != Fields::Kind::Text && !null) return bad("not a string");
      out->value = codec::EncodeString(f.text);
      return Status::OK();
    default: {  // datetime
      auto v = f.kind == Fields::Kind::Text ? EncodeDatetimeText(f.text) : std::nullopt;
      if (!v) return bad("not a datetime");
      out->value = std::move(*v);
      return Status::OK();
    }
  }
}

// ---------------------------------------------------------------------------
// JSON: JSON Lines and the document.

const rapidjson::Value* Member(const rapidjson::Value& o, const char* name) {
  auto it = o.FindMember(name);
  return it == o.MemberEnd() ? nullptr : &it->value;
}

// An object's members by name, looked up in one pass over them (a record
// has a dozen at most).
class Members {
 public:
  explicit Members(const rapidjson::Value& o) {
    for (const auto& m : o.GetObject()) {
      if (count_ == kMost) break;
      items_[count_++] = {std::string_view(m.name.GetString(), m.name.GetStringLength()), &m.value};
    }
  }
  const rapidjson::Value* Get(std::string_view name) const {
    for (size_t i = 0; i < count_; ++i) {
      if (SameShortText(items_[i].first, name)) return items_[i].second;
    }
    return nullptr;
  }

 private:
  static constexpr size_t kMost = 32;  // more than any record holds
  std::pair<std::string_view, const rapidjson::Value*> items_[kMost];
  size_t count_ = 0;
};

Status JsonText(const Members& o, const char* name, const std::string& origin, std::string* out,
                bool required) {
  const std::string hexName = std::string(name) + "_hex";
  if (const rapidjson::Value* hex = o.Get(hexName)) {
    auto bytes =
        hex->IsString() ? FromHex({hex->GetString(), hex->GetStringLength()}) : std::nullopt;
    if (!bytes) return FieldError(origin, hexName, "not hex");
    *out = std::move(*bytes);
    return Status::OK();
  }
  const rapidjson::Value* v = o.Get(name);
  if (!v) return required ? FieldError(origin, name, "missing") : Status::OK();
  if (!v->IsString()) return FieldError(origin, name, "not a string");
  out->assign(v->GetString(), v->GetStringLength());
  return Status::OK();
}

Status JsonPath(const Members& o, const std::string& origin, std::vector<std::string>* out) {
  const rapidjson::Value* hex = o.Get("path_hex");
  const rapidjson::Value* names = hex ? hex : o.Get("path");
  const char* field = hex ? "path_hex" : "path";
  if (!names->IsArray()) return FieldError(origin, field, "not an array of names");
  out->clear();
  for (const rapidjson::Value& n : names->GetArray()) {
    if (!n.IsString()) return FieldError(origin, field, "not an array of names");
    std::string name(n.GetString(), n.GetStringLength());
    if (hex) {
      auto bytes = FromHex(name);
      if (!bytes) return FieldError(origin, field, "not hex");
      name = std::move(*bytes);
    }
    out->push_back(std::move(name));
  }
  return Status::OK();
}

// One entry; inherited: the path of entries without one (the document's
// nested rows).
Status FromJson(const rapidjson::Value& value, const std::string& origin,
                const std::vector<std::string>* inherited, NewKey* out) {
  if (!value.IsObject()) return Status::InvalidArgument(origin + ": not a JSON object");
  const Members o(value);
  Fields f;
  f.origin = origin;
  if (o.Get("path") || o.Get("path_hex")) {
    if (Status s = JsonPath(o, origin, &f.path); !s.ok()) return s;
  } else if (inherited) {
    f.path = *inherited;
  } else {
    return FieldError(origin, "path", "missing");
  }
  if (Status s = JsonText(o, "key", origin, &f.key, true); !s.ok()) return s;
  const rapidjson::Value* type = o.Get("type");
  if (!type || !type->IsString()) return FieldError(origin, "type", "missing");
  f.type = type->GetString();
  if (const rapidjson::Value* tag = o.Get("tag"); tag && !tag->IsNull()) {
    if (!tag->IsInt64()) return FieldError(origin, "tag", "not an integer");
    f.tag = tag->GetInt64();
  }
  if (const rapidjson::Value* seq = o.Get("sequence"); seq && !seq->IsNull()) {
    if (!seq->IsUint64()) return FieldError(origin, "sequence", "not an unsigned integer");
    f.sequence = seq->GetUint64();
  }
  if (o.Get("value_hex")) {
    f.kind = Fields::Kind::Text;
    if (Status s = JsonText(o, "value", origin, &f.text, true); !s.ok()) return s;
  } else if (const rapidjson::Value* v = o.Get("value")) {
    if (v->IsBool()) {
      f.kind = Fields::Kind::Bool;
      f.b = v->GetBool();
    } else if (v->IsNumber()) {
      f.kind = Fields::Kind::Number;
      f.isInteger = v->IsInt64();
      if (f.isInteger) f.integer = v->GetInt64();
      f.number = v->GetDouble();
    } else if (v->IsString()) {
      f.kind = Fields::Kind::Text;
      f.text.assign(v->GetString(), v->GetStringLength());
    } else if (v->IsObject()) {
      f.kind = Fields::Kind::Object;
    } else if (!v->IsNull()) {
      return FieldError(origin, "value", "not a value of any type");
    }
  } else {
    return FieldError(origin, "value", "missing");
  }
  if (std::string_view(f.type) == "float64" && f.kind == Fields::Kind::Text) {
    // Non-finite numbers are strings in JSON.
    auto d = ParseDoubleText(f.text);
    if (d && !std::isfinite(*d)) {
      f.kind = Fields::Kind::Number;
      f.number = *d;
    }
  }
  if (std::string_view(f.type) == "string" && f.kind == Fields::Kind::Null)
    return FieldError(origin, "value", "not a string");
  return Encode(f, out);
}

// Parsed in place: the strings of the document point into `line`, which
// must outlive it (and is changed).
Status ParseJsonLine(std::string& line, const std::string& origin, rapidjson::Document* doc) {
  doc->ParseInsitu<rapidjson::kParseFullPrecisionFlag>(line.data());
  if (doc->HasParseError())
    return Status::InvalidArgument(origin + ": not JSON (" +
                                   rapidjson::GetParseError_En(doc->GetParseError()) + ")");
  return Status::OK();
}

Status ReadJsonLines(LineReader& lines, const std::function<Status(NewKey&&)>& emit) {
  std::string line;
  // One pool for every line's values, emptied before each line: a
  // document's pool would otherwise keep every line read.
  rapidjson::MemoryPoolAllocator<> values;
  rapidjson::Document doc(&values);
  while (lines.Next(&line)) {
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    doc.SetNull();
    values.Clear();
    const std::string origin = "line " + std::to_string(lines.number());
    if (Status s = ParseJsonLine(line, origin, &doc); !s.ok()) return s;
    NewKey k;
    if (Status s = FromJson(doc, origin, nullptr, &k); !s.ok()) return s;
    if (Status s = emit(std::move(k)); !s.ok()) return s;
  }
  return lines.status();
}

// The document's rows, nested rows inside the entries of their buckets.
Status JsonRows(const rapidjson::Value& rows, const std::vector<std::string>& path, size_t* record,
                const std::function<Status(NewKey&&)>& emit) {
  if (!rows.IsArray()) return Status::InvalidArgument("field rows: not an array");
  for (const rapidjson::Value& row : rows.GetArray()) {
    const std::string origin = "record " + std::to_string(++*record);
    NewKey k;
    if (Status s = FromJson(row, origin, &path, &k); !s.ok()) return s;
    std::vector<std::string> inner;
    const rapidjson::Value* nested = row.IsObject() ? Member(row, "rows") : nullptr;
    if (nested) {
      inner = k.path;
      inner.push_back(k.key);
    }
    if (Status s = emit(std::move(k)); !s.ok()) return s;
    if (nested) {
      if (Status s = JsonRows(*nested, inner, record, emit); !s.ok()) return s;
    }
  }
  return Status::OK();
}

Status ReadJsonDocument(LineReader& lines, const std::function<Status(NewKey&&)>& emit) {
  std::string all, line;
  while (lines.Next(&line)) all += line + "\n";
  if (!lines.status().ok()) return lines.status();
  rapidjson::Document doc;
  if (Status s = ParseJsonLine(all, "the document", &doc); !s.ok()) return s;
  if (!doc.IsObject() || !Member(doc, "rows"))
    return Status::InvalidArgument("the document: field rows: missing");
  std::vector<std::string> base;
  if (Member(doc, "path") || Member(doc, "path_hex")) {
    if (Status s = JsonPath(Members(doc), "the document", &base); !s.ok()) return s;
  }
  size_t record = 0;
  return JsonRows(*Member(doc, "rows"), base, &record, emit);
}

// ---------------------------------------------------------------------------
// CSV and TSV: a header row naming the columns, then one record a row.

// CSV cells of one record, which may run over several lines inside quotes;
// false at the end of the file.
bool CsvRecord(LineReader& lines, std::vector<std::string>* cells) {
  std::string line, text;
  if (!lines.Next(&line)) return false;
  text = line;
  auto quotes = [](const std::string& s) { return std::count(s.begin(), s.end(), '"'); };
  while (quotes(text) % 2 != 0 && lines.Next(&line)) text += "\n" + line;
  if (!text.empty() && text.back() == '\r') text.pop_back();
  cells->assign(1, std::string());
  bool quoted = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
        cells->back() += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        cells->back() += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      cells->emplace_back();
    } else {
      cells->back() += c;
    }
  }
  return true;
}

bool TsvRecord(LineReader& lines, std::vector<std::string>* cells) {
  std::string line;
  if (!lines.Next(&line)) return false;
  cells->assign(1, std::string());
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '\t') {
      cells->emplace_back();
    } else if (c == '\\' && i + 1 < line.size()) {
      const char e = line[++i];
      cells->back() += e == 't' ? '\t' : e == 'n' ? '\n' : e == 'r' ? '\r' : e;
    } else {
      cells->back() += c;
    }
  }
  return true;
}

// A path as EscapedPathText writes it: names joined by ".", a "." or "\"
// inside a name after a "\".
std::vector<std::string> UnescapedPath(const std::string& text) {
  std::vector<std::string> path;
  if (text.empty()) return path;
  path.emplace_back();
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size()) {
      path.back() += text[++i];
    } else if (text[i] == '.') {
      path.emplace_back();
    } else {
      path.back() += text[i];
    }
  }
  return path;
}

Status ReadDelimited(LineReader& lines, bool csv, const std::function<Status(NewKey&&)>& emit) {
  auto next = [&](std::vector<std::string>* cells) {
    return csv ? CsvRecord(lines, cells) : TsvRecord(lines, cells);
  };
  std::vector<std::string> header, cells;
  if (!next(&header)) return lines.status();
  auto column = [&](std::string_view name) -> int {
    for (size_t i = 0; i < header.size(); ++i)
      if (header[i] == name) return static_cast<int>(i);
    return -1;
  };
  const int path = column("path"), key = column("key"), type = column("type"), tag = column("tag"),
            value = column("value"), sequence = column("sequence");
  for (auto [name, at] :
       {std::pair{"path", path}, {"key", key}, {"type", type}, {"tag", tag}, {"value", value}}) {
    if (at < 0) return FieldError("line 1", name, "no such column");
  }
  while (next(&cells)) {
    const std::string origin = "line " + std::to_string(lines.number());
    if (cells.size() == 1 && cells[0].empty()) continue;
    if (cells.size() < header.size() && static_cast<int>(cells.size()) <= value)
      return Status::InvalidArgument(origin + ": " + std::to_string(cells.size()) + " cells of " +
                                     std::to_string(header.size()));
    auto cell = [&](int at) -> const std::string& {
      static const std::string kNone;
      return at >= 0 && static_cast<size_t>(at) < cells.size() ? cells[at] : kNone;
    };
    Fields f;
    f.origin = origin;
    f.path = UnescapedPath(cell(path));
    f.key = cell(key);
    f.type = cell(type);
    if (!cell(tag).empty()) {
      f.tag = ParseInteger<int64_t>(cell(tag));
      if (!f.tag) return FieldError(origin, "tag", "not an integer");
    }
    if (!cell(sequence).empty()) {
      f.sequence = ParseInteger<uint64_t>(cell(sequence));
      if (!f.sequence) return FieldError(origin, "sequence", "not an unsigned integer");
    }
    f.kind = Fields::Kind::Text;
    f.text = cell(value);
    NewKey k;
    if (Status s = Encode(f, &k); !s.ok()) return s;
    if (Status s = emit(std::move(k)); !s.ok()) return s;
  }
  return lines.status();
}

}  // namespace

Result<OutputFormat> DetectRecordsFormat(const std::string& path) {
  auto lines = LineReader::Open(path);
  if (!lines.ok()) return lines.status();
  std::string first;
  if (!(*lines)->Next(&first)) {
    if (!(*lines)->status().ok()) return (*lines)->status();
    return OutputFormat::Jsonl;  // empty: no records in any format
  }
  const size_t start = first.find_first_not_of(" \t");
  if (start != std::string::npos && first[start] == '{') {
    rapidjson::Document doc;
    doc.Parse(first.data(), first.size());
    const bool document = !doc.HasParseError() && doc.IsObject() && Member(doc, "rows");
    return document || doc.HasParseError() ? OutputFormat::Json : OutputFormat::Jsonl;
  }
  return first.find('\t') != std::string::npos ? OutputFormat::Tsv : OutputFormat::Csv;
}

Status ReadRecords(const std::string& path, OutputFormat format,
                   const std::function<Status(NewKey&&)>& emit) {
  auto lines = LineReader::Open(path);
  if (!lines.ok()) return lines.status();
  switch (format) {
    case OutputFormat::Jsonl:
      return ReadJsonLines(**lines, emit);
    case OutputFormat::Json:
      return ReadJsonDocument(**lines, emit);
    case OutputFormat::Csv:
      return ReadDelimited(**lines, true, emit);
    case OutputFormat::Tsv:
      return ReadDelimited(**lines, false, emit);
    case OutputFormat::Text:
      break;
  }
  return Status::InvalidArgument("records are json, jsonl, csv or tsv");
}

}  // namespace vorn::shell
