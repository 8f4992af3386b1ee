// A named error: a function that hands out one error value, made once, so
// that handing it out never allocates. It carries an identity of its own;
// callers compare with Status::Is() or ask for its kind.
#pragma once

#include "base/status.h"

// Defines `const Status& name()` yielding Status::kind(text).
#define VORN_NAMED_ERROR(name, kind, text)                               \
  const Status& name() {                                                 \
    static const ErrorId kId{#name};                                     \
    static const Status kError = Status::Named(kId, Status::kind(text)); \
    return kError;                                                       \
  }
