// PO strings as gettext writes them, shared by the export and by the tools
// that write translation files back.
#pragma once

#include <string>
#include <string_view>

namespace strdump {

// `text` as one quoted PO string, with gettext's escapes.
void append_po_quoted(std::string& out, std::string_view text);

// `prefix` (such as "#~ " for an obsolete entry), `keyword` and its string,
// split after each line feed as gettext writes strings of several lines.
void append_po_string(std::string& out, std::string_view prefix, std::string_view keyword,
                      std::string_view text);

}  // namespace strdump
