// The explorer's texts: path, type labels, stored values and hex dumps.
#include "explorer/path_text.h"
#include "explorer/type_labels.h"
#include "explorer/value_text.h"

#include <gtest/gtest.h>

namespace vorn::explorer {
namespace {

// The whole dump as one text.
std::string HexDump(ByteView bytes) {
  std::string out;
  WriteHexDump(bytes, [&out](std::string_view piece) { out.append(piece); });
  return out;
}

TEST(UtilTest, PathKeyJoinsWithDots) {
  EXPECT_EQ(pathKey({}), "");
  EXPECT_EQ(pathKey({"a", "b", "c"}), "a.b.c");
}

TEST(UtilTest, TypeLabels) {
  const char* labels[] = {"unknown", "bool",      "int32", "int64",  "float64",
                          "string",  "date.Time", "nil",   "unknown"};
  for (int t = 0; t <= 8; ++t) EXPECT_EQ(TypeLabel(t), labels[t]) << t;
  EXPECT_EQ(TypeLabel(255), "unknown");
}

TEST(UtilTest, SplitsTagAndPayload) {
  auto [t0, p0] = GetTypeAndValue(ByteView());
  EXPECT_EQ(t0, 7);
  EXPECT_TRUE(p0.absent());
  auto [t1, p1] = GetTypeAndValue(ByteView::Of(""));
  EXPECT_EQ(t1, 7);
  EXPECT_TRUE(p1.absent());
  auto [t2, p2] = GetTypeAndValue(ByteView::Of("\x05"));
  EXPECT_EQ(t2, 5);
  EXPECT_TRUE(p2.absent());
  auto [t3, p3] = GetTypeAndValue(ByteView::Of("\x05hi"));
  EXPECT_EQ(t3, 5);
  EXPECT_EQ(p3.str(), "hi");
}

TEST(UtilTest, HexDumpLaysOutSixteenBytesALine) {
  std::string v =
      "\x07"
      "0123456789abcdefXYZ";
  EXPECT_EQ(HexDump(ByteView::Of(v)),
            "00000000  07 30 31 32 33 34 35 36  37 38 39 61 62 63 64 65  |.0123456789abcde|\n"
            "00000010  66 58 59 5a                                       |fXYZ|\n"
            "00000014");
  EXPECT_EQ(HexDump(ByteView::Of("")), "00000000");
}

// The listing's text is the codec's text, whatever the type ("nil" without
// a payload): a string in place, integers (their extremes too) in the room
// given, the rest through the codec; no text where the codec has none.
TEST(UtilTest, ValueTextViewIsTheListingText) {
  const std::string stored[] = {
      std::string("\x05host-1", 7),
      std::string("\x03\x00\x00\x00\x00\x00\x00\x00\x80", 9),  // int64 minimum
      std::string("\x03\xff\xff\xff\xff\xff\xff\xff\x7f", 9),  // int64 maximum
      std::string("\x02\xfe\xff\xff\xff", 5),                  // int32 -2
      std::string("\x03\x01", 2),                              // int64 too short
      std::string("\x04\x00\x00\x00\x00\x00\x00\xf8\x3f", 9),  // float64 1.5
      std::string("\x01\x01", 2),
      std::string("\x05", 1),    // no payload: nil
      std::string("\x09zz", 3),  // unknown tag
  };
  std::string storage = "left over";
  for (const std::string& v : stored) {
    auto [tag, payload] = GetTypeAndValue(ByteView::Of(v));
    const std::optional<std::string> want =
        payload.present() && !payload.empty() ? codec::FieldToString(tag, payload) : "nil";
    const std::optional<std::string_view> got = ListingValueTextView(tag, payload, storage);
    ASSERT_EQ(got.has_value(), want.has_value()) << ::testing::PrintToString(v);
    if (want) {
      EXPECT_EQ(*got, *want) << ::testing::PrintToString(v);
    }
  }
  auto [tag, payload] = GetTypeAndValue(ByteView::Of(stored[0]));
  EXPECT_EQ(ListingValueTextView(tag, payload, storage)->data(),
            reinterpret_cast<const char*>(payload.data()));  // in place
}

}  // namespace
}  // namespace vorn::explorer
