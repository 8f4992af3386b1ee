// Meta record reading, checksum and validation; error formatting.
#include "pagestore/page.h"

#include <cstdarg>
#include <cstdio>

#include "pagestore/errors.h"

namespace vorn::pagestore {

// Moves meta records between stored bytes and a Meta, decides whether a record is acceptable, and
// formats corruption errors. Read takes the fields without judging them, so callers run
// validateMeta on the same bytes first. A new record needs Write, then sum64 over the written
// bytes, then a store of that sum.
Meta Meta::Read(const uint8_t* r) {
  Meta m;
  m.magic = load<uint32_t>(r + metaMagicOffset);
  m.version = load<uint32_t>(r + metaVersionOffset);
  m.pageSize = load<uint32_t>(r + metaPageSizeOffset);
  m.flags = load<uint32_t>(r + metaFlagsOffset);
  m.root = load<uint64_t>(r + metaRootOffset + bucketRootOffset);
  m.sequence = load<uint64_t>(r + metaRootOffset + bucketSequenceOffset);
  m.freelist = load<uint64_t>(r + metaFreelistOffset);
  m.pgid_ = load<uint64_t>(r + metaPgidOffset);
  m.txid_ = load<uint64_t>(r + metaTxidOffset);
  m.checksum = load<uint64_t>(r + metaChecksumOffset);
  return m;
}

void putPageHeader(uint8_t* page, pgid id, uint16_t flags) {
  store(page + pageIdOffset, id);
  store(page + pageFlagsOffset, flags);
}

void putPageHeader(uint8_t* page, pgid id, uint16_t flags, uint16_t count, uint32_t overflow) {
  putPageHeader(page, id, flags);
  store(page + pageCountOffset, count);
  store(page + pageOverflowOffset, overflow);
}

void putMetaPage(uint8_t* page, pgid id, const Meta& m, bool freshChecksum) {
  putPageHeader(page, id, metaPageFlag);
  uint8_t* record = page + metaRecordOffset;
  m.Write(record);
  if (freshChecksum) store(record + metaChecksumOffset, sum64(record));
}

void Meta::Write(uint8_t* r) const {
  store(r + metaMagicOffset, magic);
  store(r + metaVersionOffset, version);
  store(r + metaPageSizeOffset, pageSize);
  store(r + metaFlagsOffset, flags);
  store(r + metaRootOffset + bucketRootOffset, root);
  // The bucket header is nested in the record, so the sequence lands at byte 16 + 8 = 24.
  store(r + metaRootOffset + bucketSequenceOffset, sequence);
  store(r + metaFreelistOffset, freelist);
  store(r + metaPgidOffset, pgid_);
  store(r + metaTxidOffset, txid_);
  store(r + metaChecksumOffset, checksum);
}

uint64_t sum64(const uint8_t* record) {
  uint64_t h = 0xCBF29CE484222325ull;
  // Stops before the checksum field at byte 56, so storing the sum there does not change it.
  for (size_t i = 0; i < metaChecksummedSize; ++i) {
    h ^= record[i];
    h *= 0x100000001B3ull;
  }
  return h;
}

Status validateMeta(const uint8_t* record) {
  // A zeroed record fails here, before its checksum of 0 could pass as none carried.
  if (load<uint32_t>(record + metaMagicOffset) != magic) return ErrInvalid();
  if (load<uint32_t>(record + metaVersionOffset) != version) return ErrVersionMismatch();
  uint64_t checksum = load<uint64_t>(record + metaChecksumOffset);
  if (checksum != 0 && checksum != sum64(record)) return ErrChecksum();
  return Status::OK();
}

namespace {

std::string formatted(const char* fmt, va_list ap) {
  char buf[256];
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  return buf;
}

}  // namespace

Status corruptionf(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::string text = formatted(fmt, ap);
  va_end(ap);
  return Status::Corruption(std::move(text));
}

Status ioErrorf(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::string text = formatted(fmt, ap);
  va_end(ap);
  return Status::IOError(std::move(text));
}

namespace {

std::string onPage(uint64_t page, const char* fmt, va_list ap) {
  return "page " + std::to_string(page) + ": " + formatted(fmt, ap);
}

}  // namespace

Status pageCorruptionf(uint64_t page, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::string text = onPage(page, fmt, ap);
  va_end(ap);
  return Status::Corruption(std::move(text)).OnPage(page);
}

Status pageIoErrorf(uint64_t page, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::string text = onPage(page, fmt, ap);
  va_end(ap);
  return Status::IOError(std::move(text)).OnPage(page);
}

Status elementError(uint64_t page, uint32_t index) {
  return pageCorruptionf(page, "element %u out of bounds", index);
}

}  // namespace vorn::pagestore
