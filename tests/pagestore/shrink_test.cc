// A file that gets shorter while the store has it mapped (another process
// truncates it): before a transaction, in the middle of a walk, and back to
// its full length afterwards. Reads of the pages that went away must end in
// an error naming the shrink, never in a signal.
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "pagestore/bucket.h"
#include "pagestore/compact.h"
#include "pagestore/errors.h"
#include "pagestore/platform.h"
#include "tests/pagestore/store_fixture.h"

namespace vorn::pagestore {
namespace {

using namespace vorn::pagestore::testing;
namespace ts = vorn::dbwriter;

constexpr off_t kShrunkTo = 8192;  // the two meta pages of a 4096-byte file
const char kShrunkText[] = "the file shrank to 8192 bytes while open";

// A bucket "big" of `keys` keys spread over many leaves, behind a small one.
ts::Image BigFile(int keys) {
  ts::BucketSpec big;
  big.Reserve(keys);
  for (int i = 0; i < keys; ++i) {
    char key[16];
    std::snprintf(key, sizeof key, "k%07d", i);
    big.Put(key, std::string("\x05", 1) + std::string(40, 'v'));
  }
  ts::BucketSpec root;
  root.Put("a", "\x05small");
  root.Nest("big", std::move(big));
  return ts::Build(root);
}

class Shrink : public ::testing::Test {
 protected:
  void SetUp() override {
    img_ = BigFile(20000);
    path_ = dir_.File("db");
    ASSERT_TRUE(ts::WriteFile(path_, img_.bytes));
    auto db = DB::Open(path_, ReadOnly());
    ASSERT_TRUE(db.ok()) << db.status().message();
    db_ = std::move(*db);
  }

  void TruncateTo(off_t size) { ASSERT_EQ(::truncate(path_.c_str(), size), 0); }
  void Restore() { ASSERT_TRUE(ts::WriteFile(path_, img_.bytes)); }

  // Walks bucket "big" in one transaction; `during` runs after `after` keys.
  Status WalkBig(size_t* seen, size_t after = 0, const std::function<void()>& during = {}) {
    *seen = 0;
    return db_->View([&](Tx& tx) -> Status {
      auto b = tx.Bucket(ByteView::Of("big"));
      if (!b) return Status::OK();  // the transaction's error tells why
      Cursor c = b->Cursor();
      for (auto kv = c.First(); kv.first.present(); kv = c.Next()) {
        if (++*seen == after && during) during();
      }
      return Status::OK();
    });
  }

  TempDir dir_;
  ts::Image img_;
  std::string path_;
  std::unique_ptr<DB> db_;
};

TEST_F(Shrink, BetweenTransactionsTheNextOneIsBoundedByTheNewLength) {
  size_t seen = 0;
  ASSERT_TRUE(WalkBig(&seen).ok());
  ASSERT_EQ(seen, 20000u);

  TruncateTo(kShrunkTo);
  Status s = WalkBig(&seen);
  EXPECT_TRUE(
      s.message().ends_with(": beyond the end of the file, which shrank to 8192 bytes while open"))
      << s.message();
  // A file changed under the store is the system's doing, not damage in
  // the format, wherever the shrink is met; callers know it by its identity.
  EXPECT_TRUE(s.IsIOError());
  EXPECT_TRUE(s.Is(kFileShrank));
  EXPECT_TRUE(s.HasPage());

  // Not even the meta pages left: no transaction starts.
  TruncateTo(100);
  s = WalkBig(&seen);
  EXPECT_EQ(s.message(), "the file shrank to 100 bytes while open");
  EXPECT_TRUE(s.IsIOError());
  EXPECT_TRUE(s.Is(kFileShrank));

  // Back to full length: everything reads again.
  Restore();
  ASSERT_TRUE(WalkBig(&seen).ok());
  EXPECT_EQ(seen, 20000u);
}

TEST_F(Shrink, InTheMiddleOfAWalkTheTransactionFailsNamingTheShrink) {
  size_t seen = 0;
  Status s = WalkBig(&seen, 100, [&] { TruncateTo(kShrunkTo); });
  EXPECT_EQ(s.message(), kShrunkText);
  EXPECT_TRUE(s.Is(kFileShrank));
  // The walk stopped at the first page that went away, not after reading
  // through a file's worth of zeros.
  EXPECT_LT(seen, 1000u);

  // The mapping that caught the fault is replaced: after the file is back,
  // its pages are read, not the zeros put in their place.
  Restore();
  ASSERT_TRUE(WalkBig(&seen).ok());
  EXPECT_EQ(seen, 20000u);
}

TEST_F(Shrink, AfterTheStartOfATransactionEveryReaderStopsCleanly) {
  // The transaction has measured the file; the pages go away before any
  // walk touches them. Cursors, lookups and the statistics walk all meet
  // the fault.
  struct Case {
    const char* what;
    std::function<void(Tx&)> read;
  } cases[] = {
      {"cursor", [](Tx& tx) { (void)Walk(tx.Cursor()); }},
      {"get", [](Tx& tx) { (void)tx.Bucket(ByteView::Of("big")); }},
      {"stats", [](Tx& tx) { (void)tx.Root().Stats(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Status s = db_->View([&](Tx& tx) -> Status {
      TruncateTo(kShrunkTo);
      c.read(tx);
      return Status::OK();
    });
    EXPECT_EQ(s.message(), kShrunkText);
    EXPECT_TRUE(s.Is(kFileShrank));
    Restore();
  }
}

// A walk that reports damage where it meets it takes each error and goes
// on (the integrity check does); the shrink's error stays all the same,
// and is the transaction's answer, not a list of problems read in zeros.
TEST_F(Shrink, TheShrinkIsTheAnswerEvenAfterItsErrorWasTaken) {
  Status s = db_->View([&](Tx& tx) -> Status {
    TruncateTo(kShrunkTo);
    (void)Walk(tx.Cursor());
    EXPECT_EQ(tx.TakeErr().message(), kShrunkText);
    EXPECT_EQ(tx.err().message(), kShrunkText);
    EXPECT_TRUE(tx.Shrank());
    return Status::OK();
  });
  EXPECT_EQ(s.message(), kShrunkText);
}

// A compacted copy writes keys and values straight from the mapping: a
// page cut away under it makes the write fail (EFAULT) instead of
// faulting, and the shrink is still the error.
TEST_F(Shrink, ACompactedCopyCutShortEndsWithTheShrink) {
  // Larger than the copy's buffer of pages, so that writes begin while
  // most of the file is still to be read.
  img_ = BigFile(200000);
  Restore();
  auto db = DB::Open(path_, ReadOnly());
  ASSERT_TRUE(db.ok()) << db.status().message();
  db_ = std::move(*db);
  const std::string copy = dir_.File("copy");
  const int fd = ::open(copy.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  int writes = 0;
  Status s = db_->View([&](Tx& tx) -> Status {
    return WriteCompacted(tx, [&](ByteView bytes, uint64_t at) -> Status {
      if (++writes == 1) TruncateTo(kShrunkTo);
      if (::pwrite(fd, bytes.data(), bytes.size(), off_t(at)) != ssize_t(bytes.size())) {
        return Status::IOError(std::string("write: ") + std::strerror(errno));
      }
      return Status::OK();
    });
  });
  ::close(fd);
  EXPECT_EQ(s.message(), kShrunkText);
}

// Bytes copied through the file (Tx::CopyOut, as get copies a value) are
// the mapped bytes while the file holds them, and the shrink's error once
// it no longer does.
TEST_F(Shrink, ACopyThroughTheFileOfBytesGoneIsTheShrinksError) {
  Status s = db_->View([&](Tx& tx) -> Status {
    auto b = tx.Bucket(ByteView::Of("big"));
    if (!b) return tx.err();
    const ByteView v = b->Get(ByteView::Of("k0019999"));  // on one of the last pages
    EXPECT_EQ(v.size(), 41u);
    std::string out(v.size(), '\0');
    auto* to = reinterpret_cast<uint8_t*>(out.data());
    EXPECT_TRUE(tx.CopyOut(v, 1, to, v.size() - 1).ok());
    EXPECT_EQ(out.substr(0, v.size() - 1), v.str().substr(1));
    TruncateTo(kShrunkTo);
    return tx.CopyOut(v, 0, to, v.size());
  });
  EXPECT_EQ(s.message(), kShrunkText);
  EXPECT_TRUE(s.Is(kFileShrank));
}

// A live store maps the file again when a newer state reaches past the
// mapping; the new mapping catches a shrink like the first one did.
TEST_F(Shrink, ALiveStoreThatGrewItsMappingStillCatchesAShrink) {
  ASSERT_TRUE(
      ts::WriteFile(path_, ts::Build(ts::BucketSpec().Nest("big", ts::BucketSpec())).bytes));
  Options live;
  live.Live = true;
  auto db = DB::Open(path_, live);
  ASSERT_TRUE(db.ok()) << db.status().message();
  db_ = std::move(*db);
  size_t seen = 0;
  ASSERT_TRUE(WalkBig(&seen).ok());
  EXPECT_EQ(seen, 0u);

  Restore();  // the 20000-key state, far past the first mapping
  ASSERT_TRUE(WalkBig(&seen).ok());
  EXPECT_EQ(seen, 20000u);

  Status s = WalkBig(&seen, 100, [&] { TruncateTo(kShrunkTo); });
  EXPECT_EQ(s.message(), kShrunkText);
  EXPECT_TRUE(s.Is(kFileShrank));
  Restore();
  ASSERT_TRUE(WalkBig(&seen).ok());
  EXPECT_EQ(seen, 20000u);
}

// A fault in memory that is not a store's mapping still ends the process:
// the handler passes it on instead of swallowing it.
TEST(ShrinkDeathTest, AFaultOutsideTheStoresMappingsIsNotCaught) {
  TempDir dir;
  const std::string path = dir.File("foreign");
  auto db = OpenBytes(dir, ts::Build(ts::BucketSpec().Put("k", "v")).bytes);  // handler installed
  ASSERT_TRUE(db.ok());
  ASSERT_TRUE(ts::WriteFile(path, std::string(16384, 'x')));
  auto foreign_read = [&] {
    int fd = ::open(path.c_str(), O_RDONLY);
    auto* p =
        static_cast<volatile const char*>(::mmap(nullptr, 16384, PROT_READ, MAP_SHARED, fd, 0));
    if (::ftruncate(::open(path.c_str(), O_WRONLY), 0) != 0) _exit(3);
    (void)p[8192];
    _exit(0);
  };
  // Without sanitizers the default action kills with SIGBUS; under
  // AddressSanitizer its own handler reports the fault and exits, or aborts
  // when ASAN_OPTIONS asks for abort_on_error.
  EXPECT_EXIT(
      foreign_read(),
      [](int st) {
        return (WIFSIGNALED(st) && (WTERMSIG(st) == SIGBUS || WTERMSIG(st) == SIGABRT)) ||
               (WIFEXITED(st) && WEXITSTATUS(st) != 0 && WEXITSTATUS(st) != 3);
      },
      "");
}

}  // namespace
}  // namespace vorn::pagestore
