// The encoder against the decoder: every tag written by the encoder reads
// back as the value it was given, and the bytes are those of the layout
// (spelled here by hand, so that a shared mistake in both cannot pass).
#include "codec/encode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vorn::codec {
namespace {

ByteView Payload(const std::string& stored) {
  return ByteView(reinterpret_cast<const uint8_t*>(stored.data()) + 1, stored.size() - 1);
}

TEST(Encode, KnownBytes) {
  struct Case {
    std::string encoded;
    std::string expected;
  } cases[] = {
      {EncodeBool(true), std::string("\x01\x01", 2)},
      {EncodeBool(false), std::string("\x01\x00", 2)},
      {EncodeInt32(300), std::string("\x02\x2c\x01\x00\x00", 5)},
      {EncodeInt64(-2), std::string("\x03\xfe\xff\xff\xff\xff\xff\xff\xff", 9)},
      {EncodeFloat64(1.5), std::string("\x04\x00\x00\x00\x00\x00\x00\xf8\x3f", 9)},
      {EncodeString("hi"), "\x05hi"},
      {EncodeNil(), "\x07"},
      {EncodeTagged(200, "ab"),
       "\xc8"
       "ab"},
      // 2021-03-04T05:06:07.123Z at +01:00: version, seconds, nanos, minutes.
      {EncodeUnixTime(1614834367, 123000000, 60),
       std::string("\x06\x01\x00\x00\x00\x0e\xd7\xd2\x61\xbf\x07\x54\xd4\xc0\x00\x3c", 16)},
      {EncodeDatetime({2, 1, 0, -1, 30}),
       std::string("\x06\x02\x00\x00\x00\x00\x00\x00\x00\x01\x00\x00\x00\x00\xff\xff\x1e", 17)},
  };
  for (const Case& c : cases) EXPECT_EQ(c.encoded, c.expected);
}

TEST(Encode, ReadsBackThroughTheDecoder) {
  for (int64_t v :
       {std::numeric_limits<int64_t>::min(), int64_t{0}, std::numeric_limits<int64_t>::max()}) {
    EXPECT_EQ(BytesToInt64(Payload(EncodeInt64(v))), v);
  }
  for (int32_t v : {std::numeric_limits<int32_t>::min(), -1, std::numeric_limits<int32_t>::max()}) {
    EXPECT_EQ(BytesToInt32(Payload(EncodeInt32(v))), v);
  }
  for (double v : {-0.0, 5e-324, 1e300, -std::numeric_limits<double>::infinity()}) {
    auto back = BytesToFloat64(Payload(EncodeFloat64(v)));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(std::signbit(*back), std::signbit(v));
    EXPECT_EQ(*back, v);
  }
  EXPECT_TRUE(std::isnan(*BytesToFloat64(Payload(EncodeFloat64(std::nan(""))))));
  EXPECT_EQ(BytesToBool(Payload(EncodeBool(true))), true);

  auto utc = BytesToDatetime(Payload(EncodeUnixTime(0, 5, datetimeUtcMinutes)), "t");
  ASSERT_TRUE(utc.has_value());
  EXPECT_TRUE(utc->utc);
  EXPECT_EQ(utc->seconds, unixEpochFromYearOne);
  EXPECT_EQ(utc->nanos, 5);
  auto zoned = BytesToDatetime(Payload(EncodeDatetime({2, 100, 7, 330, 30})), "t");
  ASSERT_TRUE(zoned.has_value());
  EXPECT_FALSE(zoned->utc);
  EXPECT_EQ(zoned->offset_seconds, 330 * 60 + 30);
  // Nothing is checked on the way in: a broken value reads as broken.
  EXPECT_FALSE(BytesToDatetime(Payload(EncodeDatetime({3, 0, 0, 0, 0})), "t").has_value());
}

}  // namespace
}  // namespace vorn::codec
