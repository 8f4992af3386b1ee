// Program entry: one argument, the database path or help or version.
#include <cstdlib>
#include <string>

#include "cmd/vorn-db-explorer/shell/handlers.h"
#include "cmd/vorn-db-explorer/shell/root.h"
#include "console/output.h"

int main(int argc, char** argv) {
  const std::string arg = argc > 1 ? argv[1] : "";
  const vorn::Status status = vorn::shell::Run("", arg);
  if (!status.ok()) {
    vorn::console::Log("Error: " + status.message());
    vorn::shell::PrintUsage();
    return -1;
  }
  return 0;
}
