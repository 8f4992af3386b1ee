#include "shell/page_command.h"

#include <cstdio>
#include <optional>
#include <vector>

#include "console/output.h"
#include "explorer/type_labels.h"
#include "explorer/value_text.h"
#include "shell/command_table.h"
#include "shell/listing.h"
#include "shell/record_rows.h"
#include "shell/text.h"

namespace vorn::shell {

namespace {

using pagestore::DecodedElement;
using pagestore::DecodedPage;
using pagestore::PageKind;

const char kUsage[] = "usage: page N [ITEM] [--hex] [--redact]";

struct PageArgs {
  uint64_t id = 0;
  std::optional<uint32_t> item;
  bool hex = false;
  bool redact = false;
};

Result<PageArgs> ParsePageArgs(std::string_view args) {
  PageArgs p;
  std::vector<uint64_t> numbers;
  for (const Word& w : SplitWords(args)) {
    if (w.text == "--hex") {
      p.hex = true;
    } else if (w.text == "--redact") {
      p.redact = true;
    } else if (auto n = ParseInt64(w.text); n && *n >= 0 && numbers.size() < 2) {
      numbers.push_back(static_cast<uint64_t>(*n));
    } else {
      return Status::InvalidArgument(kUsage);
    }
  }
  if (numbers.empty()) return Status::InvalidArgument(kUsage);
  p.id = numbers[0];
  if (numbers.size() == 2) {
    if (numbers[1] > UINT16_MAX)
      return Status::InvalidArgument("page has no element " + std::to_string(numbers[1]));
    p.item = static_cast<uint32_t>(numbers[1]);
  }
  if (p.item && p.hex) return Status::InvalidArgument(kUsage);
  return p;
}

std::string HexFlags(uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%02x", v);
  return buf;
}

// A value as --redact leaves it: its type and length, none of its bytes.
std::string RedactedText(ByteView stored) {
  const auto [tag, payload] = explorer::GetTypeAndValue(stored);
  return std::string(explorer::TypeLabel(tag)) + ", " + std::to_string(stored.size()) + " bytes";
}

// One row per element (an inline bucket's elements follow it, inline_of
// naming it): the same fields for the table and the machine formats.
class ElementRows : public RowSource {
 public:
  // machineNames: types by the machine formats' names, else the listing's labels.
  ElementRows(const DecodedPage& page, bool redact, bool machineNames)
      : page_(page), redact_(redact), machineNames_(machineNames) {
    for (const DecodedElement& e : page.elements) {
      flat_.push_back({&e, std::nullopt});
      for (const DecodedElement& i : e.inlineElements) flat_.push_back({&i, e.index});
    }
  }
  static const std::vector<std::string_view>& Columns() {
    static const std::vector<std::string_view> kColumns = {
        "index", "inline_of", "key", "flags", "kind", "child", "type", "value", "length"};
    return kColumns;
  }
  size_t size() const override { return flat_.size(); }
  void Fill(size_t r, machine::Record& row) override {
    using namespace machine;
    const DecodedElement& e = *flat_[r].element;
    const std::optional<uint32_t> of = flat_[r].inlineOf;
    const bool branch = page_.kind == PageKind::Branch && !of;
    flags_ = HexFlags(e.flags);
    row = {machine::Uint("index", e.index),
           of ? machine::Uint("inline_of", *of) : Null("inline_of"), Bytes("key", e.key.str()),
           branch ? Null("flags") : Label("flags", flags_)};
    if (branch) {
      row.insert(row.end(), {Label("kind", "child"), machine::Uint("child", e.child), Null("type"),
                             Null("value"), Null("length")});
      return;
    }
    if (e.bucket) {
      text_ = e.bucketRoot == 0 ? "inline, sequence " + std::to_string(e.bucketSequence) + ", " +
                                      std::to_string(e.inlineElements.size()) + " keys"
                                : "root " + std::to_string(e.bucketRoot) + ", sequence " +
                                      std::to_string(e.bucketSequence);
      if (!e.inlineDamage.ok()) text_ += "; " + e.inlineDamage.message();
      row.insert(row.end(),
                 {Label("kind", e.bucketRoot == 0 ? "inline bucket" : "bucket"),
                  e.bucketRoot == 0 ? Null("child") : machine::Uint("child", e.bucketRoot),
                  Null("type"), Bytes("value", text_), machine::Uint("length", e.value.size())});
      return;
    }
    const auto [tag, payload] = explorer::GetTypeAndValue(e.value);
    if (redact_) {
      text_ = "redacted";
    } else {
      bool cut = false;
      auto shown = explorer::KeptListingValueText(tag, payload, storage_, &cut);
      text_ = shown ? std::string(*shown) + (cut ? "..." : "") : "(hex) " + HexOf(e.value);
    }
    row.insert(
        row.end(),
        {Label("kind", "value"), Null("child"), Label("type", explorer::TypeLabel(tag)),
         redact_ ? Null("value") : Bytes("value", text_), machine::Uint("length", e.value.size())});
  }

 private:
  static std::string HexOf(ByteView v) {
    std::string out;
    machine::AppendHex(out, v.str().substr(0, 32));
    return out + (v.size() > 32 ? "..." : "");
  }
  struct Flat {
    const DecodedElement* element;
    std::optional<uint32_t> inlineOf;
  };
  const DecodedPage& page_;
  bool redact_;
  bool machineNames_;
  std::vector<Flat> flat_;
  std::string flags_, text_, storage_;
};

class FreeRows : public RowSource {
 public:
  explicit FreeRows(const DecodedPage& page) : page_(page) {}
  size_t size() const override { return page_.freeIds.size(); }
  void Fill(size_t r, machine::Record& row) override {
    row = {machine::Uint("index", r), machine::Uint("free_page", page_.freeIds[r])};
  }

 private:
  const DecodedPage& page_;
};

class NoRows : public RowSource {
 public:
  size_t size() const override { return 0; }
  void Fill(size_t, machine::Record&) override {}
};

// The header line of the text layout.
std::string HeaderLine(const DecodedPage& p) {
  std::string line = "page " + std::to_string(p.id) + ": " + pagestore::KindName(p.kind);
  if (p.kind == PageKind::Continuation) {
    return line + " of page " + std::to_string(p.continues) + "\n";
  }
  line += ", id " + std::to_string(p.storedId) + ", flags " + HexFlags(p.flags) + ", count " +
          std::to_string(p.count) + ", overflow " + std::to_string(p.overflow) + "\n";
  return line;
}

std::string MetaText(const pagestore::MetaSlot& m) {
  char buf[512];
  std::snprintf(
      buf, sizeof buf,
      "magic 0x%08x, version %u, page size %u, flags %u, root %llu, sequence %llu, "
      "freelist %llu, high-water mark %llu, txid %llu, checksum 0x%016llx (computed "
      "0x%016llx: %s); %s\n",
      m.meta.magic, m.meta.version, m.meta.pageSize, m.meta.flags,
      static_cast<unsigned long long>(m.meta.root),
      static_cast<unsigned long long>(m.meta.sequence),
      static_cast<unsigned long long>(m.meta.freelist),
      static_cast<unsigned long long>(m.meta.pgid_), static_cast<unsigned long long>(m.meta.txid_),
      static_cast<unsigned long long>(m.meta.checksum), static_cast<unsigned long long>(m.computed),
      m.checksumAgrees() ? "agrees" : "differs",
      m.verdict.ok() ? "valid" : m.verdict.message().c_str());
  return buf;
}

machine::Record HeadOf(const DecodedPage& p, std::vector<machine::Field>& meta,
                       std::string& verdict) {
  using namespace machine;
  Record head = {Label("command", "page"),
                 machine::Uint("id", p.id),
                 Label("kind", pagestore::KindName(p.kind)),
                 p.kind == PageKind::Continuation ? machine::Uint("continues", p.continues)
                                                  : Null("continues"),
                 machine::Uint("stored_id", p.storedId),
                 machine::Uint("flags", p.flags),
                 machine::Uint("count", p.count),
                 machine::Uint("overflow", p.overflow),
                 p.damage.ok() ? Null("damage") : Bytes("damage", p.damage.message()),
                 p.damage.ok() ? Null("damage_at") : machine::Uint("damage_at", p.damageAt)};
  if (p.kind == PageKind::Meta) {
    const pagestore::MetaSlot& m = p.meta;
    verdict = m.verdict.ok() ? "ok" : m.verdict.message();
    meta = {machine::Uint("magic", m.meta.magic),        machine::Uint("version", m.meta.version),
            machine::Uint("page_size", m.meta.pageSize), machine::Uint("root", m.meta.root),
            machine::Uint("sequence", m.meta.sequence),  machine::Uint("freelist", m.meta.freelist),
            machine::Uint("high_water", m.meta.pgid_),   machine::Uint("txid", m.meta.txid_),
            machine::Uint("checksum", m.meta.checksum),  machine::Uint("computed", m.computed),
            Bool("checksum_ok", m.checksumAgrees()),     Label("verdict", verdict)};
    head.push_back(Object("meta", meta));
  }
  if (p.kind == PageKind::Freelist) head.push_back(machine::Uint("free_count", p.freeCount));
  return head;
}

// The page's bytes as --redact shares them: on a branch or leaf page only
// the header, the element fields, the keys and nested buckets' headers are
// kept, every other byte is zeroed, so that nothing of a value survives,
// also past damage, where elements are not known.
void KeepElements(const std::vector<DecodedElement>& elements, const uint8_t* base,
                  const uint8_t* page, std::string& out) {
  auto keep = [&](const uint8_t* from, size_t n) {
    std::copy_n(reinterpret_cast<const char*>(from), n, out.begin() + (from - base));
  };
  keep(page, pagestore::pageHeaderSize);
  for (const DecodedElement& e : elements) {
    keep(page + pagestore::pageHeaderSize + size_t{e.index} * pagestore::leafPageElementSize,
         pagestore::leafPageElementSize);
    if (!e.key.empty()) keep(e.key.data(), e.key.size());
    if (!e.bucket) continue;
    keep(e.value.data(), std::min(e.value.size(), pagestore::bucketHeaderSize));
    if (e.bucketRoot == 0 &&
        e.value.size() > pagestore::bucketHeaderSize + pagestore::pageHeaderSize)
      KeepElements(e.inlineElements, base, e.value.data() + pagestore::bucketHeaderSize, out);
  }
}

std::string Redacted(const DecodedPage& p) {
  if (p.kind != PageKind::Branch && p.kind != PageKind::Leaf) return std::string(p.bytes.str());
  std::string out(p.bytes.size(), '\0');
  KeepElements(p.elements, p.bytes.data(), p.bytes.data(), out);
  return out;
}

Outcome PrintHex(const DecodedPage& p, bool redact, OutputFormat format) {
  const std::string bytes = redact ? Redacted(p) : std::string(p.bytes.str());
  if (format != OutputFormat::Text) {
    machine::Renderer out(format, false);
    out.Single({machine::Label("command", "page"), machine::Uint("id", p.id),
                machine::Bool("redacted", redact), machine::Hex("bytes", bytes)});
    out.Finish();
    return Outcome();
  }
  console::Err("\n");
  explorer::WriteHexDump(ByteView::Of(bytes), [](std::string_view piece) { console::Out(piece); });
  console::Out("\n");
  console::Err("\n");
  return Outcome();
}

Outcome PrintItem(const DecodedPage& p, uint32_t item, bool redact, OutputFormat format) {
  const DecodedElement* e = nullptr;
  for (const DecodedElement& el : p.elements)
    if (el.index == item) e = &el;
  if (e == nullptr) {
    return Status::InvalidArgument("page " + std::to_string(p.id) + " has no element " +
                                   std::to_string(item) +
                                   (p.damage.ok() ? "" : " (" + p.damage.message() + ")"));
  }
  const bool value = p.kind == PageKind::Leaf && !e->bucket;
  std::string text;
  if (value) text = redact ? RedactedText(e->value) : explorer::ValueText(e->value);
  if (format != OutputFormat::Text) {
    using namespace machine;
    Record r = {Label("command", "page"), machine::Uint("id", p.id), machine::Uint("index", item),
                Bytes("key", e->key.str())};
    if (p.kind == PageKind::Branch) r.push_back(machine::Uint("child", e->child));
    std::string storage;
    if (value && !redact) AppendValueFields(r, e->value, storage);
    if (value && redact) {
      r.push_back(Label("type", codec::NamesOfTag(explorer::GetTypeAndValue(e->value).first).type));
      r.push_back(machine::Uint("length", e->value.size()));
    }
    if (e->bucket) {
      r.push_back(machine::Uint("bucket_root", e->bucketRoot));
      r.push_back(machine::Uint("sequence", e->bucketSequence));
    }
    Renderer out(format, false);
    out.Single(r);
    out.Finish();
    return Outcome();
  }
  std::string out = "page " + std::to_string(p.id) + " element " + std::to_string(item) + ": key " +
                    ShownOnOut(e->key.str(), false) + "\n";
  if (p.kind == PageKind::Branch) out += "child page " + std::to_string(e->child) + "\n";
  if (e->bucket) {
    out += "bucket: root " + std::to_string(e->bucketRoot) + ", sequence " +
           std::to_string(e->bucketSequence) + "\n";
  }
  console::Err("\n");
  console::Out(out);
  if (value) console::Out(ShownOnOut(text, true) + "\n");
  console::Err("\n");
  return Outcome();
}

Outcome PrintDecoded(const DecodedPage& p, bool redact, OutputFormat format) {
  std::vector<machine::Field> meta;
  std::string verdict;
  const machine::Record head = HeadOf(p, meta, verdict);
  ElementRows elements(p, redact, format != OutputFormat::Text);
  FreeRows free(p);
  NoRows none;
  static const std::vector<std::string_view> kFreeColumns = {"index", "free_page"};
  const bool isFree = p.kind == PageKind::Freelist;
  const bool hasElements = p.kind == PageKind::Branch || p.kind == PageKind::Leaf;
  RowSource& rows = isFree        ? static_cast<RowSource&>(free)
                    : hasElements ? static_cast<RowSource&>(elements)
                                  : static_cast<RowSource&>(none);
  const std::vector<std::string_view>& columns = isFree ? kFreeColumns : ElementRows::Columns();
  if (format != OutputFormat::Text) {
    EmitRows(format, head, columns, rows);
    return Outcome();
  }
  console::Err("\n");
  std::string out = HeaderLine(p);
  if (p.kind == PageKind::Meta) out += MetaText(p.meta);
  if (isFree) out += "free list of " + std::to_string(p.freeCount) + " ids\n";
  console::Out(out);
  if (rows.size() > 0) EmitRows(format, head, columns, rows);
  if (!p.damage.ok()) {
    console::Out("damage at element " + std::to_string(p.damageAt) + ": " + p.damage.message() +
                 "\n");
  }
  if (rows.size() == 0) console::Err("\n");
  return Outcome();
}

}  // namespace

Outcome PrintPage(explorer::State& state, CommandRegistry& registry, std::string_view args) {
  auto parsed = ParsePageArgs(args);
  if (!parsed.ok()) return parsed.status();
  const OutputFormat format = registry.session.format;
  Outcome outcome;
  Status st = state.WithPage(parsed->id, [&](const DecodedPage& page) -> Status {
    if (parsed->hex) {
      outcome = PrintHex(page, parsed->redact, format);
    } else if (parsed->item) {
      outcome = PrintItem(page, *parsed->item, parsed->redact, format);
    } else {
      outcome = PrintDecoded(page, parsed->redact, format);
    }
    return Status::OK();
  });
  if (!st.ok()) return st;
  return outcome;
}

console::SuggestionList PageSuggester(explorer::State& state, const console::InputDocument& d) {
  const std::string_view text = d.Text;
  const std::string_view arg = text.substr(std::min(text.find(' '), text.size()));
  const size_t start = arg.find_first_not_of(' ');
  // After the page id, or once an option is begun: the options. Before it:
  // the pages the meta pages name, known without reading any other page.
  const bool past =
      start != std::string_view::npos && arg.find(' ', start) != std::string_view::npos;
  if (past || (start != std::string_view::npos && arg[start] == '-'))
    return RowOptionSuggester(state, d);
  auto slots = state.MetaSlots();
  std::vector<console::Suggestion> ids = {{"0", "meta page 0"}, {"1", "meta page 1"}};
  if (slots.ok()) {
    auto add = [&](int slot, const char* which) {
      if (slot < 0) return;
      const pagestore::Meta& m = slots->slot[slot].meta;
      ids.push_back({std::to_string(m.root), std::string("root page of the ") + which + " state"});
      if (m.freelist != pagestore::pgidNoFreelist)
        ids.push_back(
            {std::to_string(m.freelist), std::string("free list of the ") + which + " state"});
    };
    add(slots->newest, "newest");
    add(slots->previous, "previous");
  }
  // One row per id, the first description kept.
  std::vector<console::Suggestion> unique;
  for (const console::Suggestion& s : ids) {
    bool seen = false;
    for (const console::Suggestion& u : unique) seen = seen || u.Text == s.Text;
    if (!seen) unique.push_back(s);
  }
  return console::SuggestionList(std::move(unique));
}

}  // namespace vorn::shell
