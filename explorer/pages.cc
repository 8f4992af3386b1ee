// The committed state the queries read, and the page-level views: the map
// of every page and one page decoded.
#include "explorer/state.h"

namespace vorn::explorer {

Status State::ChooseState(pagestore::StateChoice which) { return DB->ChooseState(which); }

Status State::InState(pagestore::StateChoice which, const std::function<Status()>& fn) {
  const pagestore::StateChoice was = DB->chosenState();
  if (which == was) return fn();
  if (Status s = DB->ChooseState(which); !s.ok()) return s;
  Status st = fn();
  // Back to newest always works; back to a previous state that vanished
  // meanwhile (a live writer's commits) leaves the newest chosen.
  if (Status back = DB->ChooseState(was); !back.ok()) {
    (void)DB->ChooseState(pagestore::StateChoice::Newest);
  }
  return st;
}

Result<pagestore::PageMap> State::MapPages(size_t maxProblems) {
  auto map = pagestore::PageMap::Build(*DB, maxProblems);
  if (map.ok()) lastRead_ = map->stateTxid();
  return map;
}

Status State::WithPage(pagestore::pgid id,
                       const std::function<Status(const pagestore::DecodedPage&)>& fn) {
  return Read([&](pagestore::Tx& tx) -> Status {
    auto page = pagestore::DecodePage(tx, id);
    if (!page.ok()) return page.status();
    return fn(*page);
  });
}

}  // namespace vorn::explorer
