// Opening the store: mapping length, empty-file initialisation, size checks,
// meta validation and choice, the file lock, Close.
#ifdef _WIN32
#include "base/windows_text.h"
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>

#include "pagestore/page.h"
#include "pagestore/platform.h"
#include "tests/pagestore/store_fixture.h"
#include "tests/read_file.h"

namespace vorn::pagestore {
namespace {

using namespace vorn::pagestore::testing;
namespace ts = vorn::dbwriter;

constexpr int64_t KiB = 1024, MiB = 1024 * KiB, GiB = 1024 * MiB;

// Overwrites the start of a file in place, through a handle of its own.
bool OverwriteStart(const std::string& path, const std::string& bytes, size_t n) {
  std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
  f.write(bytes.data(), static_cast<std::streamsize>(n));
  f.flush();
  return f.good();
}

TEST(MmapSize, GrowsInPowersOfTwoThenWholeGiB) {
  struct Case {
    int64_t size, want;
  } cases[] = {
      {0, 32 * KiB},
      {16 * KiB, 32 * KiB},
      {32 * KiB, 32 * KiB},
      {32 * KiB + 1, 64 * KiB},
      {20000, 32768},
      {700 * MiB, GiB},
      {GiB, GiB},
      {GiB + 1, 2 * GiB},
      {GiB + GiB / 2, 2 * GiB},
      {5 * GiB + GiB / 2, 6 * GiB},
      // Rounded up to 2^48, then held to the largest mapping.
      {int64_t(maxMapSize), int64_t(maxMapSize)},
  };
  for (const auto& c : cases) {
    auto got = mmapSize(c.size, 4096);
    ASSERT_TRUE(got.ok()) << c.size;
    EXPECT_EQ(*got, c.want) << c.size;
  }
  auto tooLarge = mmapSize(int64_t(maxMapSize) + 1, 4096);
  ASSERT_FALSE(tooLarge.ok());
  EXPECT_EQ(tooLarge.status().message(), "mmap too large");
}

// FNV-1a 64 of the first 56 bytes, whatever follows: known answers.
TEST(Meta, ChecksumIsFnv1a64OfTheRecordBeforeTheChecksum) {
  uint8_t record[metaRecordSize] = {};
  EXPECT_EQ(sum64(record), 0x8ac123d6f7dce585ull);
  for (size_t i = 0; i < sizeof record; ++i) record[i] = static_cast<uint8_t>(i);
  EXPECT_EQ(sum64(record), 0xa17f99d97962286dull);
}

TEST(Open, EmptyFileBecomesFreshDatabaseWithPageOneCurrent) {
  TempDir dir;
  std::string path = dir.File("empty");
  { std::ofstream(path, std::ios::binary); }
  // Only when the caller asks for it: otherwise an empty file is refused
  // like any file too short, and stays empty.
  auto refused = DB::Open(path, ReadOnly());
  ASSERT_FALSE(refused.ok());
  EXPECT_TRUE(refused.status().Is(ErrInvalid())) << refused.status().message();
  EXPECT_EQ(std::filesystem::file_size(path), 0u);

  Options o = ReadOnly();
  o.InitialiseEmptyFile = true;
  auto db = DB::Open(path, o);
  ASSERT_TRUE(db.ok()) << db.status().message();
  const int ps = OsPageSize();
  EXPECT_EQ((*db)->pageSize(), ps);

  std::string bytes = tests::ReadFile(path);
  ASSERT_EQ(bytes.size(), size_t(4 * ps));
  auto u16 = [&](size_t off) {
    return load<uint16_t>(reinterpret_cast<const uint8_t*>(&bytes[off]));
  };
  auto u64 = [&](size_t off) {
    return load<uint64_t>(reinterpret_cast<const uint8_t*>(&bytes[off]));
  };
  for (int i = 0; i < 2; ++i) {
    const uint8_t* rec = reinterpret_cast<const uint8_t*>(&bytes[i * ps + 16]);
    EXPECT_EQ(u16(i * ps + 8), metaPageFlag);
    EXPECT_TRUE(validateMeta(rec).ok());
    EXPECT_EQ(load<uint64_t>(rec + 48), uint64_t(i)) << "txid of meta page " << i;
    EXPECT_EQ(load<uint64_t>(rec + 56), ts::MetaChecksum(rec));
    EXPECT_EQ(load<uint64_t>(rec + 16), 3u);  // root
    EXPECT_EQ(load<uint64_t>(rec + 32), 2u);  // freelist
    EXPECT_EQ(load<uint64_t>(rec + 40), 4u);  // high-water mark
  }
  EXPECT_EQ(u64(2 * ps), 2u);
  EXPECT_EQ(u16(2 * ps + 8), freelistPageFlag);
  EXPECT_EQ(u16(3 * ps + 8), leafPageFlag);
  EXPECT_EQ(u16(3 * ps + 10), 0u);

  Status s = (*db)->View([](Tx& tx) {
    EXPECT_EQ(tx.ID(), 1u);
    EXPECT_TRUE(Walk(tx.Cursor()).empty());
    return Status::OK();
  });
  EXPECT_TRUE(s.ok()) << s.message();
}

TEST(Open, ShortFilesAreRefused) {
  TempDir dir;
  // Under 4096 bytes: the probe read comes up short.
  auto tiny = OpenBytes(dir, std::string(100, 'x'), "tiny");
  ASSERT_FALSE(tiny.ok());
  EXPECT_TRUE(tiny.status().Is(ErrInvalid()));

  // A sound first page that declares 8192-byte pages, in a 12000-byte file.
  ts::WriterOptions wo;
  wo.page_size = 8192;
  ts::Image img = ts::Build(ts::BucketSpec().Put("k", "v"), wo);
  auto small = OpenBytes(dir, img.bytes.substr(0, 12000), "small");
  ASSERT_FALSE(small.ok());
  EXPECT_EQ(small.status().message(), "file size too small");
}

TEST(Open, ImplausiblePageSizeInMetaPageZeroIsAnError) {
  TempDir dir;
  for (uint32_t ps : {0u, 256u, 1000u, 4097u, 2u << 20}) {
    ts::Image img = ts::Build(ts::BucketSpec().Put("k", "v"));
    ts::damage::SetMetaPageSize(img, 0, ps);
    auto db = OpenBytes(dir, img.bytes, "ps" + std::to_string(ps));
    ASSERT_FALSE(db.ok()) << ps;
    EXPECT_EQ(db.status().message(), "invalid page size: " + std::to_string(ps));
  }
}

TEST(Open, OtherPageSizesAreTakenFromMetaPageZero) {
  TempDir dir;
  for (uint32_t ps : {8192u, 16384u}) {
    ts::WriterOptions wo;
    wo.page_size = ps;
    ts::BucketSpec desc;
    for (int i = 0; i < 300; ++i) desc.Put("key" + std::to_string(1000 + i), std::string(100, 'v'));
    ts::Image img = ts::Build(desc, wo);
    auto db = OpenBytes(dir, img.bytes, "ps" + std::to_string(ps));
    ASSERT_TRUE(db.ok()) << db.status().message();
    EXPECT_EQ((*db)->pageSize(), int(ps));
    size_t n = 0;
    Status s = (*db)->View([&](Tx& tx) {
      n = Walk(tx.Cursor()).size();
      return Status::OK();
    });
    EXPECT_TRUE(s.ok()) << s.message();
    EXPECT_EQ(n, 300u);
  }
}

// Meta validation tests magic, then version, then checksum; a checksum of 0
// is not tested. When both metas fail, meta page 0's error is returned.
TEST(Open, MetaValidationOrder) {
  TempDir dir;
  auto both = [](void (*hurt)(ts::Image&, int)) {
    ts::Image img = ts::Build(ts::BucketSpec().Put("k", "v"));
    hurt(img, 0);
    hurt(img, 1);
    return img;
  };
  struct Case {
    const char* name;
    void (*hurt)(ts::Image&, int);
    const Status& want;
  } cases[] = {
      {"magic+version",
       [](ts::Image& img, int m) {
         ts::damage::SetMagic(img, m, 0x1234);
         ts::damage::SetVersion(img, m, 7);
       },
       ErrInvalid()},
      {"version+checksum",
       [](ts::Image& img, int m) {
         ts::damage::SetVersion(img, m, 7);
         ts::damage::BreakChecksum(img, m);
       },
       ErrVersionMismatch()},
      {"checksum", [](ts::Image& img, int m) { ts::damage::BreakChecksum(img, m); }, ErrChecksum()},
  };
  for (const auto& c : cases) {
    auto db = OpenBytes(dir, both(c.hurt).bytes, c.name);
    ASSERT_FALSE(db.ok()) << c.name;
    EXPECT_TRUE(db.status().Is(c.want)) << c.name << ": " << db.status().message();
  }

  // Checksum 0: valid whatever the other bytes hash to.
  ts::Image img = ts::Build(ts::BucketSpec().Put("k", "v"));
  for (int m = 0; m < 2; ++m) {
    size_t rec = size_t(m) * img.layout.page_size + 16;
    std::memset(&img.bytes[rec + 56], 0, 8);
    img.bytes[rec + 12] = 0x55;  // flags: never interpreted
  }
  EXPECT_TRUE(OpenBytes(dir, img.bytes, "nosum").ok());
}

TEST(Open, BadMetaPageZeroWithForeignPageSizeFailsWithItsError) {
  TempDir dir;
  ts::WriterOptions wo;
  wo.page_size = 8192;  // meta page 1 is then looked for at the OS page size
  ts::Image img = ts::Build(ts::BucketSpec().Put("k", "v"), wo);
  ts::damage::BreakChecksum(img, 0);
  auto db = OpenBytes(dir, img.bytes);
  ASSERT_FALSE(db.ok());
  EXPECT_TRUE(db.status().Is(ErrChecksum())) << db.status().message();
}

// Which meta page is current: the higher txid, equal ids prefer page 0, an
// invalid one gives way. The older meta points at an empty root here, so
// the walk tells the two apart.
TEST(Open, CurrentMetaChoice) {
  TempDir dir;
  struct Case {
    const char* name;
    void (*hurt)(ts::Image&);
    uint64_t wantTxid;
    size_t wantKeys;
  } cases[] = {
      {"6 on page 0 beats 5", [](ts::Image&) {}, 6, 1},
      {"equal ids prefer page 0", [](ts::Image& i) { ts::damage::SetMetaTxid(i, 1, 6); }, 6, 1},
      {"6 on page 1 beats 5",
       [](ts::Image& i) {
         ts::damage::SetMetaTxid(i, 0, 4);
         ts::damage::SetMetaTxid(i, 1, 6);
       },
       6, 0},
      {"bad magic on page 0", [](ts::Image& i) { ts::damage::SetMagic(i, 0, 1); }, 5, 0},
      {"bad newer page falls back", [](ts::Image& i) { ts::damage::BreakChecksum(i, 0); }, 5, 0},
  };
  for (const auto& c : cases) {
    ts::WriterOptions wo;
    wo.txid = 6;
    wo.both_metas_current = false;
    ts::Image img = ts::Build(ts::BucketSpec().Put("k", "v"), wo);
    c.hurt(img);
    auto db = OpenBytes(dir, img.bytes, "meta");
    ASSERT_TRUE(db.ok()) << c.name << ": " << db.status().message();
    Status s = (*db)->View([&](Tx& tx) {
      EXPECT_EQ(tx.ID(), c.wantTxid) << c.name;
      EXPECT_EQ(Walk(tx.Cursor()).size(), c.wantKeys) << c.name;
      return Status::OK();
    });
    EXPECT_TRUE(s.ok()) << c.name << ": " << s.message();
  }
}

// The mapping is shared with the file: when both metas are ruined after the
// open, a new transaction is refused and the store carries on.
TEST(Open, TransactionRefusedWhenBothMetasGoBad) {
  TempDir dir;
  ts::Image img = ts::Build(ts::BucketSpec().Put("k", "v"));
  auto db = OpenBytes(dir, img.bytes);
  ASSERT_TRUE(db.ok());
  ts::damage::SetMagic(img, 0, 1);
  ts::damage::SetMagic(img, 1, 1);
  ASSERT_TRUE(OverwriteStart(dir.File("db"), img.bytes, 2 * 4096));

  bool called = false;
  Status s = (*db)->View([&](Tx&) {
    called = true;
    return Status::OK();
  });
  EXPECT_EQ(s.message(), "rulk.DB.meta(): invalid meta pages");
  EXPECT_FALSE(called);
  EXPECT_EQ((*db)->Stats().TxN, 0);
  EXPECT_TRUE((*db)->Close().ok());
}

TEST(Open, ReadOnlyFileStillOpens) {
  TempDir dir;
  ts::Image img = ts::Build(ts::BucketSpec().Put("k", "v"));
  std::string path = dir.File("ro");
  ASSERT_TRUE(ts::WriteFile(path, img.bytes));
  namespace fs = std::filesystem;
  fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  auto db = DB::Open(path, ReadOnly());
  ASSERT_TRUE(db.ok()) << db.status().message();
  EXPECT_EQ(tests::ReadFile(path), img.bytes);  // never written
  // Windows will not delete a read-only file.
  fs::permissions(path, fs::perms::owner_write, fs::perm_options::add);
}

// Only an empty file is ever opened for writing, through a second handle;
// when that open fails, so does Open, with its error. A missing file is
// never created.
TEST(Open, FileIsOpenedForWritingOnlyToInitialiseIt) {
  TempDir dir;
  std::vector<bool> readOnlyFlags;
  bool refuseWrite = false;
  Options o = ReadOnly();
  o.InitialiseEmptyFile = true;
  o.OpenFile = [&](const std::string& path, bool ro) -> Result<std::unique_ptr<File>> {
    readOnlyFlags.push_back(ro);
    if (!ro && refuseWrite) return Status::IOError("open " + path + ": permission denied");
    return OpenFile(path, ro);
  };

  std::string missing = dir.File("missing");
  auto none = DB::Open(missing, o);
  ASSERT_FALSE(none.ok());
  EXPECT_TRUE(none.status().IsNotFound()) << none.status().message();
  EXPECT_FALSE(std::filesystem::exists(missing));
  EXPECT_EQ(readOnlyFlags, std::vector<bool>({true}));
  readOnlyFlags.clear();

  std::string full = dir.File("full");
  ASSERT_TRUE(ts::WriteFile(full, ts::Build(ts::BucketSpec().Put("k", "v")).bytes));
  EXPECT_TRUE(DB::Open(full, o).ok());
  EXPECT_EQ(readOnlyFlags, std::vector<bool>({true}));

  readOnlyFlags.clear();
  std::string fresh = dir.File("fresh");
  { std::ofstream(fresh, std::ios::binary); }
  EXPECT_TRUE(DB::Open(fresh, o).ok());
  EXPECT_EQ(readOnlyFlags, std::vector<bool>({true, false}));

  readOnlyFlags.clear();
  refuseWrite = true;
  std::string path = dir.File("refused");
  { std::ofstream(path, std::ios::binary); }
  auto db = DB::Open(path, o);
  ASSERT_FALSE(db.ok());
  EXPECT_EQ(db.status().message(), "open " + path + ": permission denied");
  EXPECT_EQ(std::filesystem::file_size(path), 0u);
}

// Devices, pipes and kernel pseudo-files open like files but hold no
// database: refused at once, before anything is read or written (a FIFO
// without a writer would otherwise block the open for ever).
TEST(Open, OnlyRegularFilesAreOpened) {
  TempDir dir;
  std::vector<std::string> paths;
#ifdef _WIN32
  const std::wstring pipe_name =
      L"\\\\.\\pipe\\vorn-open-test-" + std::to_wstring(::GetCurrentProcessId());
  HANDLE pipe = ::CreateNamedPipeW(pipe_name.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE, 1, 4096,
                                   4096, 0, nullptr);
  ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
  paths = {"NUL", "CON", "COM1", windows::WideToUtf8(pipe_name)};
#else
  const std::string fifo = dir.File("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
  paths = {fifo, "/dev/null", "/dev/zero", "/proc/self/status", "/sys/kernel/address_bits"};
#endif
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    const auto start = std::chrono::steady_clock::now();
    Options o = ReadOnly();
    o.InitialiseEmptyFile = true;  // /dev/null and /proc files look empty
    auto db = DB::Open(path, o);
    // Under the 10 s of a lock wait, with room for a loaded machine.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8));
    ASSERT_FALSE(db.ok());
#ifdef _WIN32
    // A process without a console (Wine's test runs) has no CON to open:
    // the open itself fails, which refuses it just as well.
    if (path == "CON" && db.status().message().rfind("open CON: ", 0) == 0) continue;
#endif
    EXPECT_TRUE(db.status().Is(ErrNotRegularFile())) << db.status().message();
  }
#ifdef _WIN32
  ::CloseHandle(pipe);
#endif
}

// An empty file is opened a second time, for writing: when that open finds
// another file (the path was swapped in between), nothing is written.
TEST(Open, AnEmptyFileSwappedWhileOpeningIsNotWritten) {
  TempDir dir;
  const std::string path = dir.File("empty"), other = dir.File("other");
  ASSERT_TRUE(ts::WriteFile(path, ""));
  ASSERT_TRUE(ts::WriteFile(other, ""));
  Options o = ReadOnly();
  o.InitialiseEmptyFile = true;
  o.OpenFile = [&](const std::string& p, bool ro) { return OpenFile(ro ? p : other, ro); };
  auto db = DB::Open(path, o);
  ASSERT_FALSE(db.ok());
  EXPECT_EQ(db.status().message(), "open " + path + ": the file changed while opening");
  EXPECT_EQ(std::filesystem::file_size(path), 0u);
  EXPECT_EQ(std::filesystem::file_size(other), 0u);
}

TEST(Open, MissingDirectoryPassesTheSystemError) {
  TempDir dir;
  const std::string path = dir.File("no/such/dir");
  auto db = DB::Open(path, ReadOnly());
  ASSERT_FALSE(db.ok());
#ifdef _WIN32
  EXPECT_EQ(db.status().message(),
            "open " + path + ": " + windows::SystemMessage(ERROR_PATH_NOT_FOUND));
#else
  EXPECT_NE(db.status().message().find("No such file or directory"), std::string::npos)
      << db.status().message();
#endif
}

// The kinds callers decide by (the shell's exit statuses among them): a
// path that leads nowhere, a file that is no database, a path that is no
// file, and a page size no file can have.
TEST(Open, ErrorsCarryTheirKind) {
  TempDir dir;
  auto missing = DB::Open(dir.File("missing"), ReadOnly());
  auto noDir = DB::Open(dir.File("no/such/dir"), ReadOnly());
  auto notADb = OpenBytes(dir, std::string(8192, 'x'), "text");
  auto tooShort = OpenBytes(dir, std::string(100, 'x'), "tiny");
  auto directory = DB::Open(dir.path().string(), ReadOnly());
  Options badPageSize = ReadOnly();
  badPageSize.PageSize = 1000;
  auto badOption = DB::Open(dir.File("text"), badPageSize);
  struct Case {
    const char* what;
    Status status;
    Status::Kind kind;
  } cases[] = {
      {"missing file", missing.status(), Status::Kind::kNotFound},
      {"missing directory", noDir.status(), Status::Kind::kNotFound},
      {"not a database", notADb.status(), Status::Kind::kCorruption},
      {"shorter than a page", tooShort.status(), Status::Kind::kCorruption},
      {"a directory", directory.status(), Status::Kind::kInvalidArgument},
      {"page size option", badOption.status(), Status::Kind::kInvalidArgument},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(c.status.ok()) << c.what;
    EXPECT_EQ(c.status.kind(), c.kind) << c.what << ": " << c.status.message();
  }
}

TEST(Open, CloseTwiceAndUseAfterClose) {
  TempDir dir;
  auto db = OpenBytes(dir, ts::Build(ts::BucketSpec()).bytes);
  ASSERT_TRUE(db.ok());
  EXPECT_TRUE((*db)->Close().ok());
  EXPECT_TRUE((*db)->Close().ok());
  bool called = false;
  Status s = (*db)->View([&](Tx&) {
    called = true;
    return Status::OK();
  });
  EXPECT_TRUE(s.Is(ErrDatabaseNotOpen()));
  EXPECT_FALSE(called);
  EXPECT_EQ((*db)->Stats().TxN, 0);
}

#ifndef _WIN32
// A child process holds an exclusive flock (as a writer would): the
// read-only open polls, then gives up with "timeout".
TEST(Lock, ExclusiveHolderMakesOpenTimeOut) {
  TempDir dir;
  std::string path = dir.File("locked");
  ASSERT_TRUE(ts::WriteFile(path, ts::Build(ts::BucketSpec()).bytes));

  int ready[2], release[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(release), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int fd = ::open(path.c_str(), O_RDWR);
    char c = (fd >= 0 && ::flock(fd, LOCK_EX) == 0) ? 'y' : 'n';
    (void)!::write(ready[1], &c, 1);
    (void)!::read(release[0], &c, 1);
    ::_exit(0);
  }
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, 'y');

  auto start = std::chrono::steady_clock::now();
  auto db = DB::Open(path, ReadOnly(200'000'000));
  auto waited = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(db.ok());
  EXPECT_TRUE(db.status().Is(ErrTimeout())) << db.status().message();
  EXPECT_GE(waited, std::chrono::milliseconds(150));

  (void)!::write(release[1], "x", 1);
  int status = 0;
  ::waitpid(child, &status, 0);
  for (int fd : {ready[0], ready[1], release[0], release[1]}) ::close(fd);

  // Once the writer is gone the same open succeeds.
  EXPECT_TRUE(DB::Open(path, ReadOnly(200'000'000)).ok());
}

#else
// A child process takes the writer's lock: LockFileEx, exclusive, on the
// byte at offset 0xFFFFFFFFFFFFFFFF (tests/pagestore/lock_holder_windows.cc,
// which calls the system directly so that the byte and flags are checked,
// not taken from the store). The read-only open polls, then gives up.
TEST(Lock, ExclusiveHolderMakesOpenTimeOut) {
  TempDir dir;
  std::string path = dir.File("locked");
  ASSERT_TRUE(ts::WriteFile(path, ts::Build(ts::BucketSpec()).bytes));

  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE ready_r, ready_w, release_r, release_w;
  ASSERT_TRUE(::CreatePipe(&ready_r, &ready_w, &sa, 0));
  ASSERT_TRUE(::CreatePipe(&release_r, &release_w, &sa, 0));
  ::SetHandleInformation(ready_r, HANDLE_FLAG_INHERIT, 0);
  ::SetHandleInformation(release_w, HANDLE_FLAG_INHERIT, 0);
  std::wstring holder = windows::Utf8ToWide(VORN_LOCK_HOLDER);
  if (!holder.empty() && holder[0] == L'/') holder = L"Z:" + holder;  // a Unix path: Wine
  std::wstring cmdline = L"lock_holder \"" + windows::Utf8ToWide(path) + L"\"";
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = release_r;
  si.hStdOutput = ready_w;
  si.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION pi{};
  ASSERT_TRUE(::CreateProcessW(holder.c_str(), cmdline.data(), nullptr, nullptr, TRUE, 0, nullptr,
                               nullptr, &si, &pi))
      << windows::SystemMessage(::GetLastError());
  ::CloseHandle(ready_w);
  ::CloseHandle(release_r);
  char c = 0;
  DWORD n = 0;
  ASSERT_TRUE(::ReadFile(ready_r, &c, 1, &n, nullptr) && n == 1);
  ASSERT_EQ(c, 'y');

  auto start = std::chrono::steady_clock::now();
  auto db = DB::Open(path, ReadOnly(200'000'000));
  auto waited = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(db.ok());
  EXPECT_TRUE(db.status().Is(ErrTimeout())) << db.status().message();
  EXPECT_GE(waited, std::chrono::milliseconds(150));

  ::CloseHandle(release_w);  // the holder exits when its input ends
  ::WaitForSingleObject(pi.hProcess, INFINITE);
  ::CloseHandle(pi.hThread);
  ::CloseHandle(pi.hProcess);
  ::CloseHandle(ready_r);

  // Once the writer is gone the same open succeeds.
  EXPECT_TRUE(DB::Open(path, ReadOnly(200'000'000)).ok());
}
#endif

// Windows refuses a read-only mapping longer than the file, so the mapping
// there ends with the file; every page must still be reachable when the
// length is no power of two, the last page ending exactly at the end.
TEST(Open, FileLengthsThatAreNoPowerOfTwo) {
  TempDir dir;
  // Four pages and a partial fifth: 20000 bytes, mapped as 32768 elsewhere.
  std::string small = ts::Build(ts::BucketSpec().Put("k", "v")).bytes;
  ASSERT_LT(small.size(), 20000u);
  small.resize(20000, '\0');
  auto a = OpenBytes(dir, small, "20000");
  ASSERT_TRUE(a.ok()) << a.status().message();
  std::vector<std::pair<std::string, std::string>> got;
  ASSERT_TRUE((*a)->View([&](Tx& tx) {
                    got = Walk(tx.Cursor());
                    return Status::OK();
                  })
                  .ok());
  EXPECT_EQ(got, (std::vector<std::pair<std::string, std::string>>{{"k", "v"}}));

  // Many pages, the length no power of two: every key is read.
  ts::BucketSpec many;
  many.MaxKeysPerLeaf(4);
  for (int i = 0; i < 41; ++i) many.Put("key" + std::to_string(1000 + i), std::string(100, 'x'));
  std::string bytes = ts::Build(many).bytes;
  ASSERT_NE(bytes.size() & (bytes.size() - 1), 0u) << bytes.size();
  auto b = OpenBytes(dir, bytes, "many");
  ASSERT_TRUE(b.ok()) << b.status().message();
  ASSERT_TRUE((*b)->View([&](Tx& tx) {
                    got = Walk(tx.Cursor());
                    return Status::OK();
                  })
                  .ok());
  ASSERT_EQ(got.size(), 41u);
  EXPECT_EQ(got.back().first, "key1040");
}

TEST(Lock, ReadOnlyOpensShareTheLock) {
  TempDir dir;
  std::string path = dir.File("shared");
  ASSERT_TRUE(ts::WriteFile(path, ts::Build(ts::BucketSpec().Put("k", "v")).bytes));
  auto a = DB::Open(path, ReadOnly(200'000'000));
  auto b = DB::Open(path, ReadOnly(200'000'000));
  ASSERT_TRUE(a.ok()) << a.status().message();
  ASSERT_TRUE(b.ok()) << b.status().message();

  // A writer wants the lock exclusively and is kept out.
  auto w = OpenFile(path, /*read_only=*/false);
  ASSERT_TRUE(w.ok()) << w.status().message();
  auto taken = (*w)->TryLock(/*exclusive=*/true);
  ASSERT_TRUE(taken.ok()) << taken.status().message();
  EXPECT_FALSE(*taken);
}

}  // namespace
}  // namespace vorn::pagestore
