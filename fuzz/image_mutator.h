// A mutator that knows the store's file format. It finds the fields of an
// image (meta records, page headers, branch and leaf elements, bucket
// headers, inline buckets, free lists, typed values and their datetime
// payloads) and changes them to values that matter to a reader: page ids
// in and just out of the file, sizes that end at or just past their page,
// page kinds, tags of every type. It also moves whole pages and elements
// around, makes branch pages share their children, and lays chains of
// inline buckets nested as deep as a page holds. The meta checksums are repaired afterwards, so
// that the result still opens and the change is met deep in the file rather than at the open.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace vorn::fuzz {

// Byte-level mutation of data[0..size) within max_size bytes, returning the
// new size: libFuzzer's own mutator in the fuzz target.
using ByteMutator = std::function<size_t(uint8_t* data, size_t size, size_t max_size)>;

// Mutates the image in place and returns its new size (at most max_size).
// Images that hold no recognisable page fall back to bytes.
size_t MutateImage(uint8_t* data, size_t size, size_t max_size, unsigned seed,
                   const ByteMutator& bytes);

// Writes into out (room for max_out bytes) image a with some of b's pages
// put in place of some of a's, and returns its size.
size_t CrossImages(const uint8_t* a, size_t a_size, const uint8_t* b, size_t b_size, uint8_t* out,
                   size_t max_out, unsigned seed);

// Sets the checksum of both meta records to match their bytes (meta page 1
// looked for at meta page 0's page size when that is plausible, else at
// 4096). The format carries no other checksum.
void RepairMetaChecksums(uint8_t* data, size_t size);

}  // namespace vorn::fuzz
