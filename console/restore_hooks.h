// Putting the terminal back however the process ends: normal exit (atexit)
// and std::terminate. Each platform's terminal backend passes its own
// restore function; the hooks are installed once per process.
#pragma once

namespace vorn::console {

// restore must be safe to call more than once and from any of those paths.
void InstallRestoreHooksOnce(void (*restore)());

}  // namespace vorn::console
