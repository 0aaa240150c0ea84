// The text of a system error number, for messages.
#pragma once

#include <string>
#include "strdump/version.h"

STRDUMP_NAMESPACE_BEGIN

// What strerror says for `error`, made without shared state: the library
// runs on several threads at once (the Python module drops its lock).
// strerror_r and strerror_s fill the caller's buffer on every C library;
// plain strerror, which std::generic_category().message() calls in GCC 12's
// runtime, is safe only where the C library keeps its buffer per thread.
std::string error_text(int error);

STRDUMP_NAMESPACE_END
