// The container's layout, read in place (strdump/detail/container_view.h),
// under the short names the library's own code uses.
#pragma once

#include "strdump/detail/container_view.h"

STRDUMP_NAMESPACE_BEGIN

using detail::ContainerHeader;
using detail::ContainerView;
using detail::group_entry_size;
using detail::header_size;
using detail::record_size;

STRDUMP_NAMESPACE_END
