#include "shell/space.h"

#include <cstdio>
#include <string>
#include <vector>

#include "console/byte_size.h"
#include "console/output.h"
#include "shell/listing.h"
#include "shell/machine.h"
#include "shell/rows.h"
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

// --- the record -------------------------------------------------------------

using machine::Record;
using machine::Uint;

// The report as one record: the file's figures, its pages by use, the free
// list, the compacted copy (null when not known), and the ranked buckets,
// each with its path. The record points into this holder.
struct SpaceRecord {
  SpaceRecord(const explorer::SpaceView& v, const std::vector<std::string>& at, size_t limit)
      : path(at) {
    const SpaceReport& r = v.report;
    file = {Uint("bytes", r.fileBytes), Uint("page_size", r.pageSize),
            Uint("high_water", r.highWater), Uint("past_high_water", r.pastHighWater)};
    pages = {Uint("meta", r.metaPages),
             Uint("freelist", r.freelistPages),
             Uint("branch", r.branchPages),
             Uint("leaf", r.leafPages),
             Uint("overflow", r.overflowPages),
             Uint("free", r.freePages),
             Uint("unreachable", r.unreachablePages),
             Uint("tree_used_bytes", r.treeUsedBytes),
             Uint("tree_alloc_bytes", r.treeAllocBytes)};
    freeList = {Uint("pages", r.freeList.pages), Uint("runs", r.freeList.runs),
                Uint("longest_run", r.freeList.longestRun),
                Uint("tail_pages", r.freeList.tailPages), Uint("tail_bytes", FreeTailBytes(r))};
    if (v.compactedBytes) {
      compacted = {Uint("bytes", *v.compactedBytes),
                   machine::Double("gain", Ratio(r.fileBytes, *v.compactedBytes))};
    }
    damagePaths.reserve(r.damage.size());  // the records point at them
    for (const pagestore::SpaceDamage& d : r.damage) {
      Record item = {Uint("page", d.page), machine::Null("bucket"),
                     machine::Bytes("message", d.error.message())};
      if (d.bucket) {
        damagePaths.push_back(r.PathOf(*d.bucket));
        item[1] = machine::Path("bucket", damagePaths.back());
      }
      damage.push_back(std::move(item));
    }
    const std::vector<size_t> ranked = v.Ranked(limit);
    paths.reserve(ranked.size());  // the records point at them
    for (size_t i : ranked) {
      paths.push_back(r.PathOf(i));
      buckets.push_back(BucketRecord(r, i, paths.back()));
    }
    record = {
        machine::Label("command", "space"),
        machine::Path("path", path),
        Uint("txid", r.txid_),
        machine::Object("file", file),
        machine::Object("pages", pages),
        machine::Object("free_list", freeList),
        v.compactedBytes ? machine::Object("compacted", compacted) : machine::Null("compacted"),
        Uint("buckets_below", v.BucketsBelow()),
        machine::Array("buckets", buckets)};
    // Only a damaged state carries these, so a sound one reads as before.
    if (r.damageCount > 0) {
      record.push_back(machine::Array("damage", damage));
      record.push_back(Uint("damage_count", r.damageCount));
    }
  }
  SpaceRecord(const SpaceRecord&) = delete;
  SpaceRecord& operator=(const SpaceRecord&) = delete;

  static Record BucketRecord(const SpaceReport& r, size_t i, const std::vector<std::string>& p) {
    const SpaceBucket& b = r.buckets[i];
    return {machine::Path("path", p),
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

  const std::vector<std::string>& path;
  Record file, pages, freeList, compacted;
  std::vector<std::vector<std::string>> paths;
  std::vector<Record> buckets;
  std::vector<std::vector<std::string>> damagePaths;
  std::vector<Record> damage;
  Record record;
};

// --- the text layout of the record -----------------------------------------

uint64_t U(const Record& r, std::string_view name) { return FieldNamed(r, name)->u; }
const Record& Obj(const Record& r, std::string_view name) { return *FieldNamed(r, name)->object; }

std::string Bytes(uint64_t n) { return console::FormatByteSize(n); }

std::string PercentOf(double fraction) {
  char out[32];
  std::snprintf(out, sizeof out, "%.1f%%", 100.0 * fraction);
  return out;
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

std::string PageRow(const char* use, uint64_t pages, const Record& file) {
  const uint64_t bytes = pages * U(file, "page_size");
  return "  " + Padded(use, 18, false) + Padded(N(pages), 11, true) +
         Padded(Bytes(bytes), 13, true) +
         Padded(PercentOf(Ratio(bytes, U(file, "bytes"))), 9, true) + "\n";
}

std::string FileSection(const Record& r) {
  const Record& f = Obj(r, "file");
  const Record& p = Obj(r, "pages");
  const uint64_t size = U(f, "bytes"), hwm = U(f, "high_water");
  std::string out = "File           " + Bytes(size) + " (" + N(size) + " bytes), pages of " +
                    N(U(f, "page_size")) + " bytes\n";
  out += "State          txid " + N(U(r, "txid")) + ", high-water mark " + N(hwm) + " pages (" +
         Bytes(hwm * U(f, "page_size")) + ")\n\n";
  out += Padded("Pages by use", 20, false) + Padded("pages", 11, true) + Padded("bytes", 13, true) +
         Padded("of file", 9, true) + "\n";
  out += PageRow("meta", U(p, "meta"), f);
  out += PageRow("free list", U(p, "freelist"), f);
  out += PageRow("branch", U(p, "branch"), f);
  out += PageRow("leaf", U(p, "leaf"), f);
  out += PageRow("overflow", U(p, "overflow"), f);
  out += PageRow("listed free", U(p, "free"), f);
  out += PageRow("unreachable", U(p, "unreachable"), f);
  out += PageRow("past the mark", U(f, "past_high_water"), f);
  const uint64_t used = U(p, "tree_used_bytes"), alloc = U(p, "tree_alloc_bytes");
  out += "Tree pages     " + Bytes(used) + " in use of " + Bytes(alloc) + " allocated (" +
         PercentOf(Ratio(used, alloc)) + " full)\n";
  return out;
}

std::string FreeSection(const Record& r) {
  const Record& f = Obj(r, "free_list");
  const uint64_t pages = U(f, "pages");
  std::string out = "Free list      " + N(pages) + " pages (" +
                    Bytes(pages * U(Obj(r, "file"), "page_size")) + ") in " + N(U(f, "runs")) +
                    " runs, the longest " + N(U(f, "longest_run")) + " pages\n";
  out += "Free tail      " + Bytes(U(f, "tail_bytes")) + " (" + N(U(f, "tail_pages")) +
         " free pages up to the mark, " + N(U(Obj(r, "file"), "past_high_water")) + " past it)\n";
  return out;
}

std::string CompactedSection(const Record& r) {
  const machine::Field* c = FieldNamed(r, "compacted");
  if (c->kind != machine::Field::Kind::Object) {
    if (!FieldNamed(r, "damage")) return "";
    return "Compacted      not known: backup --compact would stop at the damage\n\n";
  }
  const uint64_t bytes = U(*c->object, "bytes");
  char gain[32];
  std::snprintf(gain, sizeof gain, "%.2f", FieldNamed(*c->object, "gain")->d);
  return "Compacted      backup --compact would write " + Bytes(bytes) + " (" + N(bytes) +
         " bytes)\nGain           " + gain + " (the file / the compacted copy)\n\n";
}

constexpr size_t kNameWidth = kWidth - 2 - 5 - 20;  // the figures end at column 78

std::string BucketLines(const Record& b, size_t rank) {
  const std::string name = ShownOnOut(PathText(*FieldNamed(b, "path")->path), false);
  const uint64_t alloc = U(b, "alloc_bytes");
  const std::string figures = Padded(Bytes(alloc), 11, true) +
                              Padded(PercentOf(FieldNamed(b, "file_fraction")->d), 9, true);
  std::string out = Padded(N(rank), 3, true) + "  ";
  if (name.size() <= kNameWidth) {
    out += Padded(name, kNameWidth, false) + figures + "\n";
  } else {
    out += name + "\n" + std::string(5 + kNameWidth, ' ') + figures + "\n";
  }
  const bool isInline = FieldNamed(b, "inline")->b;
  std::vector<std::string> items = {"keys " + N(U(b, "keys"))};
  if (isInline) {
    items.push_back("inline, its value on its parent's leaf");
  } else {
    items.push_back("pages " + N(U(b, "branch_pages")) + " branch, " + N(U(b, "leaf_pages")) +
                    " leaf, " + N(U(b, "overflow_pages")) + " overflow");
    items.push_back("depth " + N(U(b, "depth")));
    items.push_back("used " + Bytes(U(b, "used_bytes")) + " (" +
                    PercentOf(FieldNamed(b, "fill")->d) + ")");
  }
  if (const uint64_t total = U(b, "total_buckets"); total > 1) {
    items.push_back(Bytes(U(b, "total_alloc_bytes")) + " with " + N(total - 1) + " nested");
  }
  if (!isInline) {
    items.push_back("overflow values " + N(U(b, "overflow_values")));
    items.push_back("non-sequential " + N(U(b, "non_sequential_pages")));
  }
  return out + Wrapped(items, 5);
}

std::string BucketSection(const Record& r) {
  const std::vector<Record>& buckets = *FieldNamed(r, "buckets")->array;
  std::string out = "Buckets by the bytes of their own pages: " + N(buckets.size()) + " of " +
                    N(U(r, "buckets_below")) + " below " +
                    ShownOnOut(PathText(*FieldNamed(r, "path")->path), false) + "\n";
  out += "  #  " + Padded("Bucket", kNameWidth, false) + "  Own pages  Of file\n";
  for (size_t k = 0; k < buckets.size(); ++k) out += BucketLines(buckets[k], k + 1);
  return out;
}

// The damaged pages met, each with the bucket it lies in (names and texts
// from the file shown as listings show them); the figures above leave them
// out, with every page below them.
std::string DamageSection(const Record& r) {
  const machine::Field* d = FieldNamed(r, "damage");
  if (!d) return "";
  const uint64_t count = U(r, "damage_count");
  std::string out = "Damage         " + N(count) +
                    (count == 1 ? " damaged page" : " damaged pages") +
                    ": they and the pages below them are left out of\n" +
                    "               the figures (and count as unreachable)\n";
  for (const Record& p : *d->array) {
    const machine::Field* b = FieldNamed(p, "bucket");
    out += "  page " + N(U(p, "page")) +
           (b->kind == machine::Field::Kind::Path
                ? " in bucket " + ShownOnOut(PathText(*b->path), false)
                : std::string(" of the free list")) +
           ": " + ShownOnOut(FieldNamed(p, "message")->Text(), false) + "\n";
  }
  if (count > d->array->size()) out += "  ... and " + N(count - d->array->size()) + " more\n";
  return out + "\n";
}

std::string SpaceText(const Record& r) {
  return FileSection(r) + "\n" + FreeSection(r) + "\n" + DamageSection(r) + CompactedSection(r) +
         BucketSection(r);
}

void PrintSpaceText(const Record& r) {
  console::Err("\n");
  console::Out(SpaceText(r));
  console::Err("\n");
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

Outcome PrintSpace(explorer::State& state, CommandRegistry& registry, std::string_view args) {
  Result<size_t> limit = ParseSpaceArgs(args);
  if (!limit.ok()) return limit.status();
  Result<explorer::SpaceView> view = state.Space();
  if (!view.ok()) return view.status();
  Present(registry.session.format, SpaceRecord(*view, state.Path(), *limit).record, PrintSpaceText);
  // Damage is part of the answer, not an error of the command.
  return view->report.damageCount == 0 ? Outcome() : Outcome::Found(Outcome::Finding::kDamage);
}

}  // namespace vorn::shell
