#include "shell/pager_command.h"

#include <string>
#include <vector>

#include "console/output.h"
#include "shell/listing.h"
#include "shell/text.h"

namespace vorn::shell {

Outcome SetPager(explorer::State&, CommandRegistry& registry, std::string_view args) {
  const std::string_view name = TrimSpace(args);
  if (name.empty()) {
    console::Out(std::string(console::PagerModeName(registry.session.pager)) + "\n");
    return Status::OK();
  }
  const std::optional<console::PagerMode> mode = console::ParsePagerMode(name);
  if (!mode) {
    return Status::InvalidArgument("unknown pager mode: " + ShownOnErr(name, false) +
                                   " (on, off or auto)");
  }
  registry.session.pager = *mode;
  return Status::OK();
}

}  // namespace vorn::shell
