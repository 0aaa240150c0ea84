// The date of the PO header, made again byte for byte under SOURCE_DATE_EPOCH.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "strdump/export.h"

STRDUMP_NAMESPACE_BEGIN
namespace {

// The seconds that SOURCE_DATE_EPOCH holds, when it holds decimal digits
// alone (no sign, no space) that fall within the four-digit years the date
// can show; else nothing, and the date is now's.
std::optional<std::int64_t> source_date_epoch() {
  const char* value = std::getenv("SOURCE_DATE_EPOCH");
  if (value == nullptr || *value == '\0') return std::nullopt;
  constexpr std::int64_t last = 253'402'300'799;  // 9999-12-31 23:59:59 UTC
  std::int64_t seconds = 0;
  for (const char c : std::string_view(value)) {
    if (c < '0' || c > '9') return std::nullopt;
    seconds = seconds * 10 + (c - '0');
    if (seconds > last) return std::nullopt;
  }
  return seconds;
}

}  // namespace

std::string export_date() {
  using namespace std::chrono;
  const std::optional<std::int64_t> epoch = source_date_epoch();
  const sys_seconds when = epoch ? sys_seconds(seconds(*epoch)) : floor<seconds>(system_clock::now());
  const sys_days day = floor<days>(when);
  const year_month_day date(day);
  const hh_mm_ss<seconds> time(when - day);
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u %02d:%02d+0000", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()));
  return text;
}

STRDUMP_NAMESPACE_END
