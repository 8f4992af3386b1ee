// Helpers shared by the page-store tests: a temporary directory, opening a
// built image read-only, and reading a whole cursor walk.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "pagestore/db.h"
#include "pagestore/errors.h"
#include "pagestore/tx.h"
#include "dbwriter/db_writer.h"
#include "tests/temp_dir.h"

namespace vorn::pagestore::testing {

using TempDir = vorn::tests::TempDir;

inline Options ReadOnly(int64_t timeout_ns = 1'000'000'000) {
  Options o;
  o.Timeout = timeout_ns;
  return o;
}

inline Result<std::unique_ptr<DB>> OpenBytes(const TempDir& dir, const std::string& bytes,
                                             const std::string& name = "db") {
  std::string path = dir.File(name);
  EXPECT_TRUE(dbwriter::WriteFile(path, bytes));
  return DB::Open(path, ReadOnly());
}

// Every (key, value) from First to the end; a nested bucket's value is
// shown as "<bucket>", an absent value never appears otherwise.
inline std::vector<std::pair<std::string, std::string>> Walk(Cursor c) {
  std::vector<std::pair<std::string, std::string>> out;
  for (auto kv = c.First(); kv.first.present(); kv = c.Next()) {
    out.emplace_back(kv.first.ToString(), kv.second.present() ? kv.second.ToString() : "<bucket>");
  }
  return out;
}

}  // namespace vorn::pagestore::testing
