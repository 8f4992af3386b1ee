#include "shell/meta_command.h"

#include <cstdio>

#include "shell/record_rows.h"
#include "shell/text.h"

namespace vorn::shell {

namespace {

std::string Hex32(uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08x", v);
  return buf;
}

std::string Hex64(uint64_t v) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "0x%016llx", static_cast<unsigned long long>(v));
  return buf;
}

class MetaRows : public RowSource {
 public:
  explicit MetaRows(const pagestore::MetaSlots& slots) : s_(slots) {}
  static const std::vector<std::string_view>& Columns() {
    static const std::vector<std::string_view> kColumns = {
        "slot",        "magic",    "version",    "page_size", "flags",        "root",
        "sequence",    "freelist", "high_water", "txid",      "checksum",     "computed",
        "checksum_ok", "verdict",  "in_use",     "why",       "previous_txid"};
    return kColumns;
  }
  size_t size() const override { return 2; }
  void Fill(size_t r, machine::Record& row) override {
    using namespace machine;
    const pagestore::MetaSlot& m = s_.slot[r];
    magic_ = Hex32(m.meta.magic);
    checksum_ = Hex64(m.meta.checksum);
    computed_ = Hex64(m.computed);
    verdict_ = m.usable()        ? "ok"
               : !m.verdict.ok() ? m.verdict.message()
                                 : "not a meta page (flags 0x" + ToHex(m.pageFlags) + ")";
    why_ = Why(static_cast<int>(r));
    row = {Int("slot", static_cast<int64_t>(r)),
           Label("magic", magic_),
           machine::Uint("version", m.meta.version),
           machine::Uint("page_size", m.meta.pageSize),
           machine::Uint("flags", m.meta.flags),
           machine::Uint("root", m.meta.root),
           machine::Uint("sequence", m.meta.sequence),
           m.meta.freelist == pagestore::pgidNoFreelist
               ? Null("freelist")
               : machine::Uint("freelist", m.meta.freelist),
           machine::Uint("high_water", m.meta.pgid_),
           machine::Uint("txid", m.meta.txid_),
           Label("checksum", checksum_),
           Label("computed", computed_),
           Bool("checksum_ok", m.checksumAgrees()),
           Label("verdict", verdict_),
           Bool("in_use", s_.newest == static_cast<int>(r)),
           Label("why", why_),
           s_.previous >= 0 ? machine::Uint("previous_txid", s_.slot[s_.previous].meta.txid_)
                            : Null("previous_txid")};
  }

 private:
  static std::string ToHex(uint16_t v) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%x", v);
    return buf;
  }
  // The slot in use says why it is; the other one says what it holds.
  std::string Why(int slot) const {
    if (s_.newest == slot) return s_.newestWhy;
    if (s_.previous == slot) return "previous state";
    if (s_.newest < 0) return "neither meta page is valid";
    return s_.previousWhy;
  }

  const pagestore::MetaSlots& s_;
  std::string magic_, checksum_, computed_, verdict_, why_;
};

}  // namespace

Outcome PrintMetaPages(explorer::State& state, CommandRegistry& registry, std::string_view args) {
  if (!TrimSpace(args).empty()) return Status::InvalidArgument("meta takes no argument");
  auto slots = state.MetaSlots();
  if (!slots.ok()) return slots.status();
  MetaRows rows(*slots);
  const machine::Record head = {machine::Label("command", "meta")};
  EmitRows(registry.session.format, head, MetaRows::Columns(), rows);
  return Outcome();
}

}  // namespace vorn::shell
