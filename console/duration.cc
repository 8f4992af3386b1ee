#include "console/duration.h"

namespace vorn::console {

namespace {

// whole, then "." and the fraction's digits (of `digits` places) without
// trailing zeros; no point when the fraction is zero.
void AppendDecimal(std::string& out, uint64_t whole, uint64_t fraction, int digits) {
  out += std::to_string(whole);
  if (fraction == 0) return;
  std::string frac(static_cast<size_t>(digits), '0');
  for (int i = digits - 1; i >= 0; --i) {
    frac[static_cast<size_t>(i)] = static_cast<char>('0' + fraction % 10);
    fraction /= 10;
  }
  frac.erase(frac.find_last_not_of('0') + 1);
  out += '.';
  out += frac;
}

}  // namespace

std::string FormatDuration(int64_t ns) {
  if (ns == 0) return "0s";
  std::string out;
  if (ns < 0) out += '-';
  // The magnitude as unsigned, so that the most negative value is exact.
  const uint64_t mag = ns < 0 ? 0 - static_cast<uint64_t>(ns) : static_cast<uint64_t>(ns);

  constexpr uint64_t kSecond = 1'000'000'000;
  if (mag < 1000) {
    AppendDecimal(out, mag, 0, 0);
    out += "ns";
  } else if (mag < 1'000'000) {
    AppendDecimal(out, mag / 1000, mag % 1000, 3);
    out += "\u00b5s";
  } else if (mag < kSecond) {
    AppendDecimal(out, mag / 1'000'000, mag % 1'000'000, 6);
    out += "ms";
  } else {
    const uint64_t secs = mag / kSecond;
    const uint64_t hours = secs / 3600;
    const uint64_t minutes = secs / 60 % 60;
    if (hours > 0) out += std::to_string(hours) + "h";
    if (secs >= 60) out += std::to_string(minutes) + "m";
    AppendDecimal(out, secs % 60, mag % kSecond, 9);
    out += 's';
  }
  return out;
}

}  // namespace vorn::console
