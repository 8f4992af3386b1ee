#include "console/color.h"
#include "console/platform.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <optional>
#include <string>

namespace vorn::console {
namespace {

TEST(ColorFormatterTest, WrapsInSgrAndResetWhenOn) {
  SetColorEnabledForTest(true);
  EXPECT_EQ(HeaderColor()("Key  \n"), "\x1b[32;4mKey  \n\x1b[0m");
  EXPECT_EQ(FirstColumnColor()("host  "), "\x1b[33mhost  \x1b[0m");
  // Empty text still gets both the start and the reset sequence.
  EXPECT_EQ(ColorFormatter({1})(""), "\x1b[1m\x1b[0m");
  std::string out = "x";
  HeaderColor().AppendTo(out, "y");
  EXPECT_EQ(out, "x\x1b[32;4my\x1b[0m");

  SetColorEnabledForTest(false);
  EXPECT_EQ(HeaderColor()("Key  \n"), "Key  \n");
  EXPECT_EQ(FirstColumnColor()("host  "), "host  ");
  ResetColorForTest();
}

// Sets or clears an environment variable for one scope.
class EnvVar {
 public:
  EnvVar(const char* name, std::optional<std::string> value) : name_(name) {
    // Copied into a string at once, because the setenv or unsetenv below may invalidate the
    // pointer getenv returned.
    if (const char* old = getenv(name)) old_ = old;
    if (value) {
      setenv(name, value->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }
  ~EnvVar() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  // Only the pointer is kept, so the name must outlive the guard; the callers pass literals.
  const char* name_;
  std::optional<std::string> old_;
};

// Puts a pseudo-terminal (or /dev/null) on standard output for one scope.
class StdoutOn {
 public:
  explicit StdoutOn(bool terminal) {
    if (terminal) {
      // O_NOCTTY keeps the pseudo-terminal from becoming the controlling terminal of the test
      // process. The slave side can be opened only after grantpt and unlockpt.
      master_ = posix_openpt(O_RDWR | O_NOCTTY);
      grantpt(master_);
      unlockpt(master_);
      target_ = open(ptsname(master_), O_RDWR | O_NOCTTY);
    } else {
      target_ = open("/dev/null", O_WRONLY);
    }
    // The duplicate must be taken before dup2 replaces descriptor 1, or the destructor would have
    // nothing to restore.
    saved_ = dup(1);
    dup2(target_, 1);
  }
  ~StdoutOn() {
    dup2(saved_, 1);
    close(saved_);
    close(target_);
    if (master_ >= 0) close(master_);
  }
  bool ok() const { return target_ >= 0; }

 private:
  int master_ = -1, target_ = -1, saved_ = -1;
};

TEST(ColorDecisionTest, EnvironmentAndConsole) {
  struct Case {
    const char* name;
    std::optional<std::string> no_color, term;
    bool terminal;
    bool want;
  };
  const Case cases[] = {
      {"terminal", std::nullopt, "xterm", true, true},
      {"terminal without TERM", std::nullopt, std::nullopt, true, true},
      {"NO_COLOR empty", "", "xterm", true, false},
      {"NO_COLOR set", "1", "xterm", true, false},
      {"TERM dumb", std::nullopt, "dumb", true, false},
      {"not a terminal", std::nullopt, "xterm", false, false},
  };
  for (const auto& c : cases) {
    bool opened, is_console, decided;
    {  // test results are reported only once standard output is back
      EnvVar no_color("NO_COLOR", c.no_color);
      EnvVar term("TERM", c.term);
      StdoutOn out(c.terminal);
      opened = out.ok();
      is_console = platform::StdoutIsConsole();
      decided = DecideColor();
    }
    ASSERT_TRUE(opened) << c.name;
    EXPECT_EQ(is_console, c.terminal) << c.name;
    EXPECT_EQ(decided, c.want) << c.name;
  }
}

TEST(ColorDecisionTest, DecidedOnceAtFirstUse) {
  ResetColorForTest();
  {
    EnvVar no_color("NO_COLOR", "");
    EXPECT_FALSE(ColorEnabled());
  }
  // The environment changed, the decision did not.
  bool still_off, plain, on_after_reset;
  {
    EnvVar no_color("NO_COLOR", std::nullopt);
    EnvVar term("TERM", "xterm");
    StdoutOn out(true);
    // Terminal, TERM and NO_COLOR now all favour colour, so only the remembered decision can keep
    // it off until the reset.
    still_off = !ColorEnabled();
    plain = FirstColumnColor()("k") == "k";
    ResetColorForTest();
    on_after_reset = ColorEnabled();
  }
  ResetColorForTest();
  EXPECT_TRUE(still_off);
  EXPECT_TRUE(plain);
  EXPECT_TRUE(on_after_reset);
}

}  // namespace
}  // namespace vorn::console
