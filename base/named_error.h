// A named error: a function that hands out one error value, made once, so
// that handing it out never allocates. Callers compare with Status::Is() or
// ask for its kind.
#pragma once

#include "base/status.h"

// Defines `const Status& name()` yielding Status::kind(text).
#define VORN_NAMED_ERROR(name, kind, text)           \
  const Status& name() {                             \
    static const Status kError = Status::kind(text); \
    return kError;                                   \
  }
