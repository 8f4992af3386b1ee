#include "codec/typed_bucket.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <string>

namespace vorn::codec {

namespace {

// Numeric payloads are little-endian, whatever the host.
template <typename U>
U LoadLittle(const uint8_t* p) {
  U v = 0;
  for (size_t i = 0; i < sizeof(U); ++i) v |= static_cast<U>(p[i]) << (8 * i);
  return v;
}

// The datetime payload is big-endian.
template <typename U>
U LoadBig(const uint8_t* p) {
  U v = 0;
  for (size_t i = 0; i < sizeof(U); ++i) v = static_cast<U>((v << 8) | p[i]);
  return v;
}

constexpr int64_t kSecondsPerDay = 86400;
// Days from 0001-01-01 to 1970-01-01 in the proleptic Gregorian calendar.
constexpr int64_t kDaysYear1ToUnix = 719162;

struct CivilDate {
  int64_t year;
  unsigned month;  // 1..12
  unsigned day;    // 1..31
};

// Days since 1970-01-01 to a proleptic Gregorian date (the well-known
// era-of-400-years method). Every day count that a 64-bit seconds value can
// reach (about 1e14) keeps the intermediate values far from overflow.
CivilDate CivilFromDays(int64_t z) {
  z += 719468;  // shift the epoch to 0000-03-01 so leap days end the year
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;                                       // [0, 146096]
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;  // [0, 399]
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);                // [0, 365]
  const int64_t mp = (5 * doy + 2) / 153;                                     // [0, 11]
  const unsigned day = static_cast<unsigned>(doy - (153 * mp + 2) / 5 + 1);
  const unsigned month = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
  const int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  return {year, month, day};
}

int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

void AppendDigits(std::string& out, uint64_t v, int width) {
  char buf[20];
  int n = 0;
  do {
    buf[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  for (int i = n; i < width; ++i) out += '0';
  while (n > 0) out += buf[--n];
}

// Digits and decimal exponent of the shortest round-trip form, appended in
// plain positional notation: d1.d2d3...e<exp> -> digits with the point moved.
void AppendPositional(std::string& out, std::string_view sci) {
  const size_t e_pos = sci.find('e');
  char digits[32];
  size_t n = 0;
  for (char c : sci.substr(0, e_pos)) {
    if (c != '.' && n < sizeof digits) digits[n++] = c;
  }
  int exp = 0;
  std::string_view exp_text = sci.substr(e_pos + 1);
  if (!exp_text.empty() && exp_text.front() == '+') exp_text.remove_prefix(1);
  std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exp);

  const long point = static_cast<long>(exp) + 1;  // digits before the point
  const long count = static_cast<long>(n);
  if (point >= count) {
    out.append(digits, n);
    out.append(static_cast<size_t>(point - count), '0');
  } else if (point <= 0) {
    out += "0.";
    out.append(static_cast<size_t>(-point), '0');
    out.append(digits, n);
  } else {
    out.append(digits, static_cast<size_t>(point));
    out += '.';
    out.append(digits + point, n - static_cast<size_t>(point));
  }
}

}  // namespace

std::optional<bool> BytesToBool(ByteView value) {
  if (value.size() < 1) return std::nullopt;
  return value[0] == 1;
}

std::optional<int32_t> BytesToInt32(ByteView value) {
  if (value.size() != 4) return std::nullopt;
  return static_cast<int32_t>(LoadLittle<uint32_t>(value.data()));
}

std::optional<int64_t> BytesToInt64(ByteView value) {
  if (value.size() != 8) return std::nullopt;
  return static_cast<int64_t>(LoadLittle<uint64_t>(value.data()));
}

std::optional<double> BytesToFloat64(ByteView value) {
  if (value.size() != 8) return std::nullopt;
  const uint64_t bits = LoadLittle<uint64_t>(value.data());
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}

std::optional<std::string> BytesToString(ByteView value) {
  if (value.absent()) return std::nullopt;
  return value.ToString();
}

std::optional<int64_t> FieldToInt64(FieldType field_type, ByteView value) {
  switch (field_type) {
    case TypeInt32:
      if (auto v = BytesToInt32(value)) return int64_t{*v};
      return std::nullopt;
    case TypeInt64:
      return BytesToInt64(value);
    default:
      return std::nullopt;
  }
}

std::optional<double> FieldToFloat64(FieldType field_type, ByteView value) {
  switch (field_type) {
    case TypeInt32:
    case TypeInt64:
      if (auto v = FieldToInt64(field_type, value)) return static_cast<double>(*v);
      return std::nullopt;
    case TypeFloat64:
      return BytesToFloat64(value);
    default:
      return std::nullopt;
  }
}

std::optional<Datetime> BytesToDatetime(ByteView buf, std::string_view name,
                                        std::optional<Undecodable>* undecodable) {
  if (buf.absent()) return std::nullopt;

  const size_t size = buf.size();
  const uint8_t version = size > 0 ? buf[datetimeVersionOffset] : 0;
  const bool layout_ok =
      (version == 1 && size == datetimeV1Size) || (version == 2 && size == datetimeV2Size);
  Datetime t;
  bool ok = layout_ok;
  if (layout_ok) {
    const uint8_t* p = buf.data();
    t.seconds = static_cast<int64_t>(LoadBig<uint64_t>(p + datetimeSecondsOffset));
    t.nanos = static_cast<int32_t>(LoadBig<uint32_t>(p + datetimeNanosOffset));
    int32_t offset =
        int32_t{static_cast<int16_t>(LoadBig<uint16_t>(p + datetimeZoneMinutesOffset))} * 60;
    if (version == 2) offset += p[datetimeZoneSecondsOffset];
    // -60 is the mark for UTC itself; every other sum is a fixed offset.
    t.utc = offset == -60;
    t.offset_seconds = t.utc ? 0 : offset;
    // A nanoseconds field outside one second has no meaning; treat the
    // value as undecodable rather than let it spill into the seconds.
    ok = t.nanos >= 0 && t.nanos <= 999'999'999;
  }
  if (!ok) {
    if (undecodable != nullptr) {
      std::string msg = "failed to convert time for ";
      msg.append(name);
      msg += " to time.Time";
      *undecodable = Undecodable{std::move(msg)};
    }
    return std::nullopt;
  }
  return t;
}

std::string FormatFloat64(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v < 0 ? "-Inf" : "+Inf";
  const bool negative = std::signbit(v);
  // The shortest digits that read back to the same double, in scientific
  // form so that the exponent is always explicit.
  char buf[64];
  const auto res =
      std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::scientific);
  std::string out;
  if (negative) out += '-';
  AppendPositional(out, std::string_view(buf, static_cast<size_t>(res.ptr - buf)));
  return out;
}

std::optional<std::string> FormatDatetime(const Datetime& t) {
  // Clock time in the value's own zone. A shift past the 64-bit range cannot
  // land in years 0..9999 anyway.
  int64_t local = 0;
  if (__builtin_add_overflow(t.seconds, int64_t{t.utc ? 0 : t.offset_seconds}, &local)) {
    return std::nullopt;
  }
  const int64_t days = FloorDiv(local, kSecondsPerDay);
  // From the remainder, not local - days * 86400: near the smallest
  // seconds value that product lies below the 64-bit range.
  int64_t sec_of_day = local % kSecondsPerDay;
  if (sec_of_day < 0) sec_of_day += kSecondsPerDay;
  const CivilDate date = CivilFromDays(days - kDaysYear1ToUnix);
  if (date.year < 0 || date.year > 9999) return std::nullopt;

  std::string out;
  out.reserve(40);
  AppendDigits(out, static_cast<uint64_t>(date.year), 4);
  out += '-';
  AppendDigits(out, date.month, 2);
  out += '-';
  AppendDigits(out, date.day, 2);
  out += 'T';
  AppendDigits(out, static_cast<uint64_t>(sec_of_day / 3600), 2);
  out += ':';
  AppendDigits(out, static_cast<uint64_t>(sec_of_day / 60 % 60), 2);
  out += ':';
  AppendDigits(out, static_cast<uint64_t>(sec_of_day % 60), 2);

  if (t.nanos > 0) {
    std::string frac;
    AppendDigits(frac, static_cast<uint64_t>(t.nanos), 9);
    frac.erase(frac.find_last_not_of('0') + 1);
    out += '.';
    out += frac;
  }

  const int32_t offset = t.utc ? 0 : t.offset_seconds;
  if (offset == 0) {
    out += 'Z';
    return out;
  }
  // Seconds of the offset moved the clock above but are not shown.
  out += offset > 0 ? '+' : '-';
  const uint64_t mag = static_cast<uint64_t>(offset > 0 ? offset : -int64_t{offset});
  AppendDigits(out, mag / 3600, 2);
  out += ':';
  AppendDigits(out, mag / 60 % 60, 2);
  return out;
}

std::optional<std::string> FieldToString(FieldType field_type, ByteView value,
                                         std::optional<Undecodable>* undecodable) {
  switch (field_type) {
    case TypeBool:
      if (auto b = BytesToBool(value)) return std::string(*b ? "true" : "false");
      return std::nullopt;
    case TypeInt32:
    case TypeInt64:
      if (auto v = FieldToInt64(field_type, value)) return std::to_string(*v);
      return std::nullopt;
    case TypeFloat64:
      if (auto v = FieldToFloat64(field_type, value)) return FormatFloat64(*v);
      return std::nullopt;
    case TypeString:
      return BytesToString(value);
    case TypeTime:
      if (auto t = BytesToDatetime(value, "string", undecodable)) return FormatDatetime(*t);
      return std::nullopt;
    default:  // TypeNil and the undefined tags
      return std::nullopt;
  }
}

}  // namespace vorn::codec
