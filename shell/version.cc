// The version strings, taken from the header that the build writes from the
// source checkout (build_info.cmake).
#include "shell/build_info.h"
#include "shell/handlers.h"

namespace vorn::shell {

const char* const Version = VORN_BUILD_VERSION;
const char* const BuildDate = VORN_BUILD_DATE;
const char* const Commit = VORN_BUILD_COMMIT;
const char* const Branch = VORN_BUILD_BRANCH;

}  // namespace vorn::shell
