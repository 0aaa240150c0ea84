// Memory the core cannot have outside operator new: a size past what the
// platform can address, or pages the kernel will not provide.
#pragma once

#include <new>
#include "strdump/version.h"

STRDUMP_NAMESPACE_BEGIN

// Fails as operator new fails: the installed new handler runs (the tool's
// ends the process with exit status 3), and with none, or when it returns,
// std::bad_alloc is thrown for a caller that embeds the core to catch.
[[noreturn]] inline void no_memory() {
  if (const std::new_handler handler = std::get_new_handler()) handler();
  throw std::bad_alloc();
}

STRDUMP_NAMESPACE_END
