// Writes the demo database: a controller-shaped file with networks and
// members in nested buckets, settings, every value type, a value that cannot
// be rendered, a bucket of a few hundred keys, names with spaces and dots,
// and a bucket named like a command. The output is the same on every run.
//
// Usage: vorn-make-demo OUTPUT
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "dbwriter/db_writer.h"

namespace {

using vorn::dbwriter::BucketSpec;

// Added to unix seconds in Time so that stored times count from the start of year 1: 1614834367
// becomes 63750431167.
constexpr int64_t kUnixEpochFromYearOne = 62135596800;

// One tag byte, then the n payload bytes as they are. No length is stored, so a reader must take
// it from the size of the whole value.
std::string Tag(uint8_t tag, const void* payload, size_t n) {
  std::string s(1, static_cast<char>(tag));
  s.append(static_cast<const char*>(payload), n);
  return s;
}
std::string Bool(bool v) {
  uint8_t b = v ? 1 : 0;
  return Tag(1, &b, 1);
}
std::string Int32(int32_t v) {
  uint8_t b[4];
  // Low byte first, the reverse of Time: 32 is stored as 20 00 00 00. The shift is done on the
  // unsigned value, so -1 gives four ff bytes.
  for (int i = 0; i < 4; ++i) b[i] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i));
  return Tag(2, b, 4);
}
std::string Int64(int64_t v) {
  uint8_t b[8];
  for (int i = 0; i < 8; ++i) b[i] = static_cast<uint8_t>(static_cast<uint64_t>(v) >> (8 * i));
  return Tag(3, b, 8);
}
std::string Float64(double v) {
  uint64_t bits;
  // Copies the bit pattern rather than converting the number, so the sign of -0.0 survives.
  std::memcpy(&bits, &v, 8);
  uint8_t b[8];
  for (int i = 0; i < 8; ++i) b[i] = static_cast<uint8_t>(bits >> (8 * i));
  return Tag(4, b, 8);
}
std::string Str(const std::string& v) { return Tag(5, v.data(), v.size()); }

// A datetime: unix seconds, nanoseconds and a zone offset in minutes
// (-1 = UTC), stored big-endian after a version byte of 1.
std::string Time(int64_t unix_seconds, int32_t nanos, int16_t zone_minutes) {
  std::string p(1, '\x01');
  uint64_t s = static_cast<uint64_t>(unix_seconds + kUnixEpochFromYearOne);
  for (int i = 7; i >= 0; --i) p += static_cast<char>(s >> (8 * i));
  for (int i = 3; i >= 0; --i) p += static_cast<char>(static_cast<uint32_t>(nanos) >> (8 * i));
  // The cast keeps the two's complement bits: -1 is stored as ff ff, -90 as ff a6.
  for (int i = 1; i >= 0; --i) p += static_cast<char>(static_cast<uint16_t>(zone_minutes) >> (8 * i));
  // p is a std::string, so its zero bytes are kept; the result is 16 bytes: tag, version, 8 of
  // seconds, 4 of nanoseconds, 2 of zone.
  return "\x06" + p;
}

BucketSpec Member(int n, int64_t t, int16_t zone) {
  BucketSpec m;
  // Members 0, 3, 6 and so on are unauthorized, so a network of four shows both states.
  m.Put("authorized", Bool(n % 3 != 0));
  m.Put("activeBridge", Bool(false));
  m.Put("ipAssignments", Str("10.147." + std::to_string(17 + n) + "." + std::to_string(n * 7 % 250)));
  m.Put("lastAuthorizedTime", Time(t, (n * 123457) % 1000000000, zone));
  m.Put("revision", Int64(40 + n));
  m.Put("vMajor", Int32(1));
  m.Put("vMinor", Int32(12));
  return m;
}

BucketSpec Network(const std::string& name, int members, int64_t created, int16_t zone) {
  BucketSpec net;
  net.Put("name", Str(name));
  net.Put("private", Bool(true));
  net.Put("creationTime", Time(created, 0, zone));
  net.Put("multicastLimit", Int32(32));
  net.Put("revision", Int64(1000 + members));
  net.Put("mtu", Int32(2800));
  BucketSpec ms;
  for (int i = 0; i < members; ++i) {
    char id[16];
    // Ten zero-padded hex digits, which fit in id with the terminator. Member 1 is 3a91c0ef11.
    std::snprintf(id, sizeof id, "%010llx", 0x3a91c0de00ull + static_cast<unsigned long long>(i) * 0x1111u);
    // Each member is authorized one day later than the one before, in a zone 30 minutes further
    // on. With a zone of -1 only member 0 is UTC; member 1 gets 29 minutes.
    ms.Nest(id, Member(i, created + 86400LL * (i + 1), static_cast<int16_t>(zone + 30 * i)));
  }
  net.Nest("members", ms);
  BucketSpec routes;
  routes.Put("10.147.17.0/24", Str("via lan"));
  routes.Put("0.0.0.0/0", Str("via 10.147.17.1"));
  net.Nest("routes", routes);
  return net;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: vorn-make-demo OUTPUT\n");
    return 2;
  }
  BucketSpec root;

  // Each bucket is filled before it is nested in its parent, so the tree does not rely on later
  // changes reaching a nested bucket.
  BucketSpec networks;
  networks.Nest("8056c2e21c000001", Network("home lab", 4, 1614834367, 60));
  networks.Nest("8056c2e21c000002", Network("office", 6, 1651363200, -1));
  networks.Nest("8056c2e21c000003", Network("café Zürich", 2, 1700000000, -300));
  root.Nest("networks", networks);

  BucketSpec settings;
  settings.Put("controllerName", Str("demo controller"));
  settings.Put("motd", Str("Welcome to the demo controller.\nMaintenance:\tSundays 02:00 UTC"));
  settings.Put("enabled", Bool(true));
  settings.Put("maxNetworks", Int32(-1));
  settings.Put("storageBytes", Int64(9223372036854775807LL));
  settings.Put("loadFactor", Float64(0.75));
  settings.Put("tinyRatio", Float64(1e-7));
  settings.Put("bigNumber", Float64(1e21));
  settings.Put("negativeZero", Float64(-0.0));
  settings.Put("startedAt", Time(1614834367, 123000000, 60));
  settings.Put("lastBackup", Time(1614834367, 0, -1));
  settings.Put("nextMaintenance", Time(1735000000, 500000000, -90));
  // A tag byte with no payload; the next key has a value of no bytes at all, which still differs
  // from a nested bucket.
  settings.Put("nothing", "\x07");
  settings.Put("empty", "");
  // The length is given because the second byte is zero, where a plain C string would end.
  settings.Put("legacyBlob", std::string("\x09\x00\x01\x02garbled\xff\xfe", 14));
  // Laid out like the result of Time, but with version byte 3 instead of 1.
  settings.Put("badTime", std::string("\x06\x03\x00\x00\x00\x0e\xd7\xd2\x61\xbf\x00\x00\x00\x00\xff\xff", 16));
  root.Nest("settings", settings);

  BucketSpec log;
  for (int i = 0; i < 300; ++i) {
    char key[32];
    // Zero padding makes byte order match numeric order: "event 0009" sorts before "event 0010".
    std::snprintf(key, sizeof key, "event %04d", i);
    log.Put(key, Str(i % 10 == 0 ? "member joined" : "heartbeat ok"));
  }
  root.Nest("log entries", log);

  root.Nest("count", BucketSpec().Put("note", Str("a bucket named like a command: enter it with \"count\" or cd count")));
  root.Nest("v1.2 archive", BucketSpec().Put("format", Str("a name with a dot and a space")));
  root.Nest("empty", BucketSpec());
  root.Put("schemaVersion", Int32(3));

  // The file is written only after the whole image has been built in memory.
  auto image = vorn::dbwriter::Build(root);
  if (!vorn::dbwriter::WriteFile(argv[1], image.bytes)) {
    std::fprintf(stderr, "vorn-make-demo: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
