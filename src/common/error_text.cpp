#include "common/error_text.h"

#include <cstring>

STRDUMP_NAMESPACE_BEGIN
namespace {

// strerror_r comes in two forms: the GNU one returns the text, which may lie
// outside `buffer`; the POSIX one fills `buffer` and returns 0.
[[maybe_unused]] const char* text_of(const char* result, const char*) { return result; }
[[maybe_unused]] const char* text_of(int result, const char* buffer) { return result == 0 ? buffer : nullptr; }

}  // namespace

std::string error_text(int error) {
  char buffer[256] = "";
#ifdef _WIN32
  const char* text = ::strerror_s(buffer, sizeof buffer, error) == 0 ? buffer : nullptr;
#else
  const char* text = text_of(::strerror_r(error, buffer, sizeof buffer), buffer);
#endif
  if (text == nullptr || *text == '\0') return "Unknown error " + std::to_string(error);
  return text;
}

STRDUMP_NAMESPACE_END
