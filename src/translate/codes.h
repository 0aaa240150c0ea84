// src/translate: translations written back into a container, and two versions of one compared.
// The checks of what a translation must keep of its source are public
// (strdump/translate.h): notation_runs, printf_directives, check_codes.
#pragma once

#include "strdump/translate.h"
