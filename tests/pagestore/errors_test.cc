// Errors known by identity: named errors and their copies match, an error
// with the same kind and text made elsewhere does not, and what a prefix or
// a page adds keeps the identity.
#include <gtest/gtest.h>

#include "pagestore/db.h"
#include "pagestore/errors.h"
#include "pagestore/page.h"

namespace vorn::pagestore {
namespace {

TEST(ErrorIdentity, NamedErrorsMatchTheirCopiesNotTheirTexts) {
  const Status copy = ErrTimeout();
  EXPECT_TRUE(copy.Is(ErrTimeout()));
  // The same kind and text, made anywhere else, is another error.
  EXPECT_FALSE(Status::Busy("timeout").Is(ErrTimeout()));
  EXPECT_FALSE(ErrTimeout().Is(ErrChangedDuringEveryRead()));
  EXPECT_FALSE(Status::OK().Is(ErrTimeout()));
  EXPECT_TRUE(Status::OK().Is(Status::OK()));

  // What a caller adds to the text keeps the identity, kind and page.
  const Status shrank = Status::Named(kFileShrank, pageIoErrorf(7, "gone"));
  const Status named = shrank.Prefixed("ctrl.db: ");
  EXPECT_EQ(named.message(), "ctrl.db: page 7: gone");
  EXPECT_TRUE(named.Is(kFileShrank));
  EXPECT_TRUE(named.Is(shrank));
  EXPECT_TRUE(named.IsIOError());
  ASSERT_TRUE(named.HasPage());
  EXPECT_EQ(named.page(), 7u);
  EXPECT_FALSE(Status::IOError("the file shrank to 0 bytes while open").Is(kFileShrank));
}

TEST(ErrorIdentity, PageErrorsCarryTheirPage) {
  const Status e = elementError(42, 3);
  EXPECT_EQ(e.message(), "page 42: element 3 out of bounds");
  EXPECT_TRUE(e.IsCorruption());
  ASSERT_TRUE(e.HasPage());
  EXPECT_EQ(e.page(), 42u);
  EXPECT_FALSE(corruptionf("page %d: looks like one", 5).HasPage());
  // The tries the text names are the store's.
  EXPECT_NE(ErrChangedDuringEveryRead().message().find("(" + std::to_string(liveTries) + " tries)"),
            std::string::npos);
}

}  // namespace
}  // namespace vorn::pagestore
