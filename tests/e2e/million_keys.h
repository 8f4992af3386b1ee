// A root bucket of 1,000,000 keys ("key-0000000" ...), each with the same
// value: long enough a walk that a file changed during it is met mid-walk.
#pragma once

#include <cstdio>
#include <string>

#include "dbwriter/db_writer.h"

namespace vorn::e2e {

inline dbwriter::BucketSpec MillionKeys(const std::string& value) {
  dbwriter::BucketSpec root;
  root.Reserve(1'000'000);
  char key[16];
  for (int i = 0; i < 1'000'000; ++i) {
    std::snprintf(key, sizeof key, "key-%07d", i);
    root.Put(key, value);
  }
  return root;
}

}  // namespace vorn::e2e
