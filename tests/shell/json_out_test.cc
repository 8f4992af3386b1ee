// JsonOut against RapidJSON's Writer, which it must match byte for byte:
// every byte value inside strings (escapes, control bytes, quotes,
// backslashes, DEL, multi-byte UTF-8), the separators of nested objects
// and arrays, and numbers at their edges.
#include "shell/json_out.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "rapidjson/stringbuffer.h"
#include "rapidjson/writer.h"

namespace vorn::shell::machine {
namespace {

// Writes the same document with either writer.
template <typename W>
void Document(W& w, const std::string& text) {
  w.StartObject();
  w.Key("s", 1);
  w.String(text.data(), text.size());
  w.Key(text.data(), text.size());
  w.StartArray();
  w.Int64(std::numeric_limits<int64_t>::min());
  w.Int64(-1);
  w.Uint64(std::numeric_limits<uint64_t>::max());
  for (double d : {0.0, -0.0, 0.1, 1.5, 1e21, 1e-7, 123456789.125, 5e-324, 1.7976931348623157e308})
    w.Double(d);
  w.Null();
  w.Bool(true);
  w.Bool(false);
  w.StartObject();
  w.EndObject();
  w.StartArray();
  w.EndArray();
  w.StartObject();
  w.Key("", 0);
  w.String("", 0);
  w.EndObject();
  w.EndArray();
  w.EndObject();
}

std::string Ours(const std::string& text) {
  std::string out;
  StringOut so{out};
  JsonOut<StringOut> w(so);
  Document(w, text);
  return out;
}

std::string Theirs(const std::string& text) {
  rapidjson::StringBuffer sb;
  rapidjson::Writer<rapidjson::StringBuffer> w(sb);
  Document(w, text);
  return std::string(sb.GetString(), sb.GetSize());
}

// Every byte value at every place of a string long enough to be scanned
// eight bytes at a time, beside a two-byte UTF-8 letter. Bytes of 0x80 and
// above pass through both writers as they are.
TEST(JsonOutTest, EveryByteAtEveryPlaceAsRapidJsonWritesIt) {
  for (int c = 0; c < 256; ++c) {
    for (size_t at = 0; at < 20; ++at) {
      std::string text = "abcdefgh\xc3\xa9ijklmnopq";
      text[at] = char(c);
      ASSERT_EQ(Ours(text), Theirs(text)) << "byte " << c << " at " << at;
    }
  }
}

TEST(JsonOutTest, RunsBetweenEscapes) {
  const std::string cases[] = {
      "",
      "plain text with no escapes at all",
      "\"quoted\"",
      "\\\\",
      "\n\r\t\b\f",
      "ends with a quote\"",
      "\x01starts with a control byte",
      "\xc3\xa9t\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80",  // two-, three- and four-byte UTF-8
      std::string(100000, 'x') + "\"" + std::string(100000, 'y'),
  };
  for (const std::string& text : cases) EXPECT_EQ(Ours(text), Theirs(text)) << text.substr(0, 40);
}

// Documents one after another on a reset writer start afresh: no comma
// carries over.
TEST(JsonOutTest, ResetStartsAFreshDocument) {
  std::string out;
  StringOut so{out};
  JsonOut<StringOut> w(so);
  w.StartObject();
  w.Key("a", 1);
  w.Int64(1);
  w.EndObject();
  w.Reset(so);
  w.StartArray();
  w.Raw("[1,2]");
  w.Raw("{}");
  w.EndArray();
  EXPECT_EQ(out, "{\"a\":1}[[1,2],{}]");
}

}  // namespace
}  // namespace vorn::shell::machine
