#include "shell/space.h"

#include <cstdio>
#include <string>
#include <vector>

#include "console/byte_size.h"
#include "console/output.h"
#include "shell/listing.h"
#include "shell/machine.h"
#include "shell/text.h"

namespace vorn::shell {

namespace {

using pagestore::SpaceBucket;
using pagestore::SpaceReport;

constexpr size_t kWidth = 80;
constexpr const char kUsage[] = "usage: space [--limit N] [--all]";

std::string N(uint64_t n) { return std::to_string(n); }

double Ratio(uint64_t part, uint64_t whole) {
  return whole == 0 ? 0.0 : static_cast<double>(part) / static_cast<double>(whole);
}

std::string Percent(uint64_t part, uint64_t whole) {
  char out[32];
  std::snprintf(out, sizeof out, "%.1f%%", 100.0 * Ratio(part, whole));
  return out;
}

std::string Padded(std::string s, size_t width, bool right) {
  if (s.size() >= width) return s;
  const std::string pad(width - s.size(), ' ');
  return right ? pad + s : s + pad;
}

// Bytes from the end of the file that nothing in the state uses: the free
// pages that run up to the high-water mark and every slot past it.
uint64_t FreeTailBytes(const SpaceReport& r) {
  const uint64_t kept = (r.highWater - r.freeList.tailPages) * r.pageSize;
  return r.fileBytes > kept ? r.fileBytes - kept : 0;
}

// Items joined by two spaces, wrapped before the width; each line indented.
std::string Wrapped(const std::vector<std::string>& items, size_t indent) {
  std::string out, line(indent, ' ');
  for (const std::string& item : items) {
    if (line.size() > indent && line.size() + 2 + item.size() > kWidth) {
      out += line + "\n";
      line.assign(indent, ' ');
    }
    if (line.size() > indent) line += "  ";
    line += item;
  }
  return out + line + "\n";
}

// --- text -----------------------------------------------------------------

std::string PageRow(const char* use, uint64_t pages, const SpaceReport& r) {
  return "  " + Padded(use, 18, false) + Padded(N(pages), 11, true) +
         Padded(console::FormatByteSize(pages * r.pageSize), 13, true) +
         Padded(Percent(pages * r.pageSize, r.fileBytes), 9, true) + "\n";
}

std::string FileSection(const SpaceReport& r) {
  std::string out = "File           " + console::FormatByteSize(r.fileBytes) + " (" +
                    N(r.fileBytes) + " bytes), pages of " + N(r.pageSize) + " bytes\n";
  out += "State          txid " + N(r.txid_) + ", high-water mark " + N(r.highWater) + " pages (" +
         console::FormatByteSize(r.highWater * r.pageSize) + ")\n\n";
  out += Padded("Pages by use", 20, false) + Padded("pages", 11, true) + Padded("bytes", 13, true) +
         Padded("of file", 9, true) + "\n";
  out += PageRow("meta", r.metaPages, r);
  out += PageRow("free list", r.freelistPages, r);
  out += PageRow("branch", r.branchPages, r);
  out += PageRow("leaf", r.leafPages, r);
  out += PageRow("overflow", r.overflowPages, r);
  out += PageRow("listed free", r.freePages, r);
  out += PageRow("unreachable", r.unreachablePages, r);
  out += PageRow("past the mark", r.pastHighWater, r);
  out += "Tree pages     " + console::FormatByteSize(r.treeUsedBytes) + " in use of " +
         console::FormatByteSize(r.treeAllocBytes) + " allocated (" +
         Percent(r.treeUsedBytes, r.treeAllocBytes) + " full)\n";
  return out;
}

std::string FreeSection(const SpaceReport& r) {
  const pagestore::SpaceFreeList& f = r.freeList;
  std::string out = "Free list      " + N(f.pages) + " pages (" +
                    console::FormatByteSize(f.pages * r.pageSize) + ") in " + N(f.runs) +
                    " runs, the longest " + N(f.longestRun) + " pages\n";
  out += "Free tail      " + console::FormatByteSize(FreeTailBytes(r)) + " (" + N(f.tailPages) +
         " free pages up to the mark, " + N(r.pastHighWater) + " past it)\n";
  return out;
}

std::string Gain(uint64_t file, uint64_t compacted) {
  char out[32];
  std::snprintf(out, sizeof out, "%.2f", Ratio(file, compacted));
  return out;
}

std::string CompactedSection(const explorer::SpaceView& v) {
  if (!v.compactedBytes) return "";
  const uint64_t c = *v.compactedBytes;
  return "Compacted      backup --compact would write " + console::FormatByteSize(c) + " (" + N(c) +
         " bytes)\nGain           " + Gain(v.report.fileBytes, c) +
         " (the file / the compacted copy)\n";
}

std::string BucketLines(const explorer::SpaceView& v, size_t rank, size_t i) {
  const SpaceReport& r = v.report;
  const SpaceBucket& b = r.buckets[i];
  const std::string name = ShownOnOut(PathText(r.PathOf(i)), false);
  const std::string figures = Padded(console::FormatByteSize(b.allocBytes), 11, true) +
                              Padded(Percent(b.allocBytes, r.fileBytes), 9, true);
  std::string out = Padded(N(rank), 3, true) + "  ";
  constexpr size_t kNameWidth = kWidth - 2 - 5 - 20;  // within 78 columns
  if (name.size() <= kNameWidth) {
    out += Padded(name, kNameWidth, false) + figures + "\n";
  } else {
    out += name + "\n" + std::string(5 + kNameWidth, ' ') + figures + "\n";
  }
  std::vector<std::string> items = {"keys " + N(b.keys)};
  if (b.isInline) {
    items.push_back("inline, its value on its parent's leaf");
  } else {
    items.push_back("pages " + N(b.branchPages) + " branch, " + N(b.leafPages) + " leaf, " +
                    N(b.overflowPages) + " overflow");
    items.push_back("depth " + N(b.depth));
    items.push_back("used " + console::FormatByteSize(b.usedBytes) + " (" +
                    Percent(b.usedBytes, b.allocBytes) + ")");
  }
  if (b.totalBuckets > 1) {
    items.push_back(console::FormatByteSize(b.totalAllocBytes) + " with " + N(b.totalBuckets - 1) +
                    " nested");
  }
  if (!b.isInline) {
    items.push_back("overflow values " + N(b.overflowValues));
    items.push_back("non-sequential " + N(b.nonSequential));
  }
  return out + Wrapped(items, 5);
}

std::string BucketSection(const explorer::SpaceView& v, size_t limit) {
  const std::vector<size_t> ranked = v.Ranked(limit);
  std::string out = "Buckets by the bytes of their own pages: " + N(ranked.size()) + " of " +
                    N(v.BucketsBelow()) + " below " +
                    ShownOnOut(PathText(v.report.PathOf(v.current)), false) + "\n";
  out += "  #  " + Padded("Bucket", kWidth - 2 - 5 - 20, false) + "  Own pages  Of file\n";
  for (size_t k = 0; k < ranked.size(); ++k) out += BucketLines(v, k + 1, ranked[k]);
  return out;
}

// --- machine formats ------------------------------------------------------

using machine::Record;

Record BucketRecord(const SpaceReport& r, size_t i, const std::vector<std::string>& path) {
  const SpaceBucket& b = r.buckets[i];
  using machine::Uint;
  return {machine::Path("path", path),
          machine::Bool("inline", b.isInline),
          Uint("keys", b.keys),
          Uint("branch_pages", b.branchPages),
          Uint("leaf_pages", b.leafPages),
          Uint("overflow_pages", b.overflowPages),
          Uint("used_bytes", b.usedBytes),
          Uint("alloc_bytes", b.allocBytes),
          machine::Double("fill", Ratio(b.usedBytes, b.allocBytes)),
          Uint("depth", b.depth),
          Uint("overflow_values", b.overflowValues),
          Uint("non_sequential_pages", b.nonSequential),
          machine::Double("file_fraction", Ratio(b.allocBytes, r.fileBytes)),
          Uint("total_alloc_bytes", b.totalAllocBytes),
          Uint("total_keys", b.totalKeys),
          Uint("total_buckets", b.totalBuckets)};
}

Status SpaceMachine(const explorer::SpaceView& v, const std::vector<std::string>& path,
                    OutputFormat format, size_t limit) {
  const SpaceReport& r = v.report;
  using machine::Uint;
  const Record file = {Uint("bytes", r.fileBytes), Uint("page_size", r.pageSize),
                       Uint("high_water", r.highWater), Uint("past_high_water", r.pastHighWater)};
  const Record pages = {Uint("meta", r.metaPages),
                        Uint("freelist", r.freelistPages),
                        Uint("branch", r.branchPages),
                        Uint("leaf", r.leafPages),
                        Uint("overflow", r.overflowPages),
                        Uint("free", r.freePages),
                        Uint("unreachable", r.unreachablePages),
                        Uint("tree_used_bytes", r.treeUsedBytes),
                        Uint("tree_alloc_bytes", r.treeAllocBytes)};
  const Record freeList = {Uint("pages", r.freeList.pages), Uint("runs", r.freeList.runs),
                           Uint("longest_run", r.freeList.longestRun),
                           Uint("tail_pages", r.freeList.tailPages),
                           Uint("tail_bytes", FreeTailBytes(r))};
  Record compacted;
  if (v.compactedBytes) {
    compacted = {Uint("bytes", *v.compactedBytes),
                 machine::Double("gain", Ratio(r.fileBytes, *v.compactedBytes))};
  }
  const std::vector<size_t> ranked = v.Ranked(limit);
  std::vector<std::vector<std::string>> paths;
  paths.reserve(ranked.size());
  std::vector<Record> buckets;
  for (size_t i : ranked) {
    paths.push_back(r.PathOf(i));
    buckets.push_back(BucketRecord(r, i, paths.back()));
  }
  const Record out = {
      machine::Label("command", "space"),
      machine::Path("path", path),
      Uint("txid", r.txid_),
      machine::Object("file", file),
      machine::Object("pages", pages),
      machine::Object("free_list", freeList),
      v.compactedBytes ? machine::Object("compacted", compacted) : machine::Null("compacted"),
      Uint("buckets_below", v.BucketsBelow()),
      machine::Array("buckets", buckets)};
  machine::Renderer renderer(format, false);
  renderer.Single(out);
  renderer.Finish();
  return renderer.status();
}

// --- arguments ------------------------------------------------------------

Result<size_t> ParseSpaceArgs(std::string_view args) {
  size_t limit = kSpaceShownBuckets;
  const std::vector<Word> words = SplitWords(args);
  for (size_t i = 0; i < words.size(); ++i) {
    if (words[i].quoted) return Status::InvalidArgument(kUsage);
    if (words[i].text == "--all") {
      limit = 0;
    } else if (words[i].text == "--limit") {
      Result<int64_t> n = IntegerAfter(words, i, "--limit");
      if (!n.ok()) return n.status();
      limit = *n > 0 ? static_cast<size_t>(*n) : 0;
    } else {
      return Status::InvalidArgument(kUsage);
    }
  }
  return limit;
}

}  // namespace

std::string FormatSpaceReport(const explorer::SpaceView& view, size_t limit) {
  std::string out = FileSection(view.report) + "\n" + FreeSection(view.report) + "\n";
  if (view.compactedBytes) out += CompactedSection(view) + "\n";
  return out + BucketSection(view, limit);
}

Outcome PrintSpace(explorer::State& state, CommandRegistry& registry, std::string_view args) {
  Result<size_t> limit = ParseSpaceArgs(args);
  if (!limit.ok()) return limit.status();
  Result<explorer::SpaceView> view = state.Space();
  if (!view.ok()) return view.status();
  if (registry.session.format != OutputFormat::Text) {
    return SpaceMachine(*view, state.Path(), registry.session.format, *limit);
  }
  console::Err("\n");
  console::Out(FormatSpaceReport(*view, *limit));
  console::Err("\n");
  return Status::OK();
}

}  // namespace vorn::shell
