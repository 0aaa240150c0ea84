// The PO model is public (strdump/po.h); the library's own code reaches it
// under this name too.
#pragma once

#include "strdump/po.h"
