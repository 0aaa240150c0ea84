// Which records of a container are listed, and in which order: the public
// walk of strdump/records.h, under the names the library's own code uses.
#pragma once

#include <span>
#include <utility>

#include "container/container_view.h"
#include "strdump/records.h"

STRDUMP_NAMESPACE_BEGIN

using SelectedRecord = RecordView;
using RecordCursor = RecordWalk;
using detail::Examination;
using detail::Examined;
using detail::select_record;

template <typename Sink>
Damage walk_records(const ContainerView& view, Sink&& sink) {
  return walk_records(view.bytes, std::forward<Sink>(sink));
}

STRDUMP_NAMESPACE_END
