// Meta record reading, checksum and validation; error formatting.
#include "pagestore/page.h"

#include <cstdarg>
#include <cstdio>

#include "pagestore/errors.h"

namespace vorn::pagestore {

Meta Meta::Read(const uint8_t* r) {
  Meta m;
  m.magic = load<uint32_t>(r);
  m.version = load<uint32_t>(r + 4);
  m.pageSize = load<uint32_t>(r + 8);
  m.flags = load<uint32_t>(r + 12);
  m.root = load<uint64_t>(r + 16);
  m.sequence = load<uint64_t>(r + 24);
  m.freelist = load<uint64_t>(r + 32);
  m.pgid_ = load<uint64_t>(r + 40);
  m.txid_ = load<uint64_t>(r + 48);
  m.checksum = load<uint64_t>(r + 56);
  return m;
}

uint64_t sum64(const uint8_t* record) {
  uint64_t h = 0xCBF29CE484222325ull;
  for (size_t i = 0; i < 56; ++i) {
    h ^= record[i];
    h *= 0x100000001B3ull;
  }
  return h;
}

Status validateMeta(const uint8_t* record) {
  if (load<uint32_t>(record) != magic) return ErrInvalid();
  if (load<uint32_t>(record + 4) != version) return ErrVersionMismatch();
  uint64_t checksum = load<uint64_t>(record + 56);
  if (checksum != 0 && checksum != sum64(record)) return ErrChecksum();
  return Status::OK();
}

Status errorf(const char* fmt, ...) {
  char buf[256];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  return Status::Corruption(buf);
}

Status elementError(uint64_t page, uint32_t index) {
  return errorf("page %llu: element %u out of bounds", static_cast<unsigned long long>(page),
                index);
}

}  // namespace vorn::pagestore
