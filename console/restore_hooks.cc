/*
 * Keeps one restore function and runs it from an exit handler and a terminate handler; later
 * installs do nothing, whatever function they pass.
 */
#include "console/restore_hooks.h"

#include <cstdlib>
#include <exception>
#include <mutex>

namespace vorn::console {
namespace {

void (*g_restore)() = nullptr;
std::terminate_handler g_old_terminate = nullptr;

void RestoreAtExit() { g_restore(); }

[[noreturn]] void OnTerminate() {
  g_restore();
  if (g_old_terminate != nullptr) g_old_terminate();
  std::abort();
}

}  // namespace

void InstallRestoreHooksOnce(void (*restore)()) {
  static std::once_flag once;
  std::call_once(once, [restore] {
    // Set before either hook is registered, because both call it without a null check.
    g_restore = restore;
    std::atexit(RestoreAtExit);
    g_old_terminate = std::set_terminate(OnTerminate);
  });
}

}  // namespace vorn::console
