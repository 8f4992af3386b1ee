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

#include "codec/encode.h"
#include "dbwriter/db_writer.h"

namespace {

using vorn::dbwriter::BucketSpec;
using namespace vorn::codec;

BucketSpec Member(int n, int64_t t, int16_t zone) {
  BucketSpec m;
  m.Put("authorized", EncodeBool(n % 3 != 0));
  m.Put("activeBridge", EncodeBool(false));
  m.Put("ipAssignments",
        EncodeString("10.147." + std::to_string(17 + n) + "." + std::to_string(n * 7 % 250)));
  m.Put("lastAuthorizedTime", EncodeUnixTime(t, (n * 123457) % 1000000000, zone));
  m.Put("revision", EncodeInt64(40 + n));
  m.Put("vMajor", EncodeInt32(1));
  m.Put("vMinor", EncodeInt32(12));
  return m;
}

BucketSpec Network(const std::string& name, int members, int64_t created, int16_t zone) {
  BucketSpec net;
  net.Put("name", EncodeString(name));
  net.Put("private", EncodeBool(true));
  net.Put("creationTime", EncodeUnixTime(created, 0, zone));
  net.Put("multicastLimit", EncodeInt32(32));
  net.Put("revision", EncodeInt64(1000 + members));
  net.Put("mtu", EncodeInt32(2800));
  BucketSpec ms;
  for (int i = 0; i < members; ++i) {
    char id[16];
    std::snprintf(id, sizeof id, "%010llx",
                  0x3a91c0de00ull + static_cast<unsigned long long>(i) * 0x1111u);
    ms.Nest(id, Member(i, created + 86400LL * (i + 1), static_cast<int16_t>(zone + 30 * i)));
  }
  net.Nest("members", ms);
  BucketSpec routes;
  routes.Put("10.147.17.0/24", EncodeString("via lan"));
  routes.Put("0.0.0.0/0", EncodeString("via 10.147.17.1"));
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

  BucketSpec networks;
  networks.Nest("8056c2e21c000001", Network("home lab", 4, 1614834367, 60));
  networks.Nest("8056c2e21c000002", Network("office", 6, 1651363200, -1));
  networks.Nest("8056c2e21c000003", Network("café Zürich", 2, 1700000000, -300));
  root.Nest("networks", networks);

  BucketSpec settings;
  settings.Put("controllerName", EncodeString("demo controller"));
  settings.Put("motd",
               EncodeString("Welcome to the demo controller.\nMaintenance:\tSundays 02:00 UTC"));
  settings.Put("enabled", EncodeBool(true));
  settings.Put("maxNetworks", EncodeInt32(-1));
  settings.Put("storageBytes", EncodeInt64(9223372036854775807LL));
  settings.Put("loadFactor", EncodeFloat64(0.75));
  settings.Put("tinyRatio", EncodeFloat64(1e-7));
  settings.Put("bigNumber", EncodeFloat64(1e21));
  settings.Put("negativeZero", EncodeFloat64(-0.0));
  settings.Put("startedAt", EncodeUnixTime(1614834367, 123000000, 60));
  settings.Put("lastBackup", EncodeUnixTime(1614834367, 0, datetimeUtcMinutes));
  settings.Put("nextMaintenance", EncodeUnixTime(1735000000, 500000000, -90));
  settings.Put("nothing", "\x07");
  settings.Put("empty", "");
  settings.Put("legacyBlob", std::string("\x09\x00\x01\x02garbled\xff\xfe", 14));
  settings.Put("badTime",
               std::string("\x06\x03\x00\x00\x00\x0e\xd7\xd2\x61\xbf\x00\x00\x00\x00\xff\xff", 16));
  root.Nest("settings", settings);

  BucketSpec log;
  for (int i = 0; i < 300; ++i) {
    char key[32];
    std::snprintf(key, sizeof key, "event %04d", i);
    log.Put(key, EncodeString(i % 10 == 0 ? "member joined" : "heartbeat ok"));
  }
  root.Nest("log entries", log);

  root.Nest("count",
            BucketSpec().Put(
                "note", EncodeString(
                            "a bucket named like a command: enter it with \"count\" or cd count")));
  root.Nest("v1.2 archive",
            BucketSpec().Put("format", EncodeString("a name with a dot and a space")));
  root.Nest("empty", BucketSpec());
  root.Put("schemaVersion", EncodeInt32(3));

  auto image = vorn::dbwriter::Build(root);
  if (!vorn::dbwriter::WriteFile(argv[1], image.bytes)) {
    std::fprintf(stderr, "vorn-make-demo: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
