// A stand-in for a translation program, as strkit pretranslate runs one, in
// plain C++ so that it builds for Linux and for Windows (a script cannot be
// started by CreateProcess). It reads the lines strkit writes,
// {"key":"...","text":"..."}, and answers {"key":"...","translation":"..."}.
//
//   mock_translator upper             ASCII letters of each text in upper case
//   mock_translator echo              each text as it is
//   mock_translator drop-token        upper case, without the token U+27EA 1 U+27EB
//   mock_translator merge-lines       upper case, each line feed a space
//   mock_translator fail-after N FILE answers N entries in all (counted across
//                                     runs in FILE), then exits with status 1
//   mock_translator sleep SECONDS     sleeps, then answers as upper does
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>
#include <thread>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace {

// The JSON string that starts at `at` (its opening quote), escapes kept as
// written; `at` is left after its closing quote.
bool json_string(std::string_view line, std::size_t& at, std::string& out) {
  if (at >= line.size() || line[at] != '"') return false;
  for (++at; at < line.size(); ++at) {
    if (line[at] == '"') {
      ++at;
      return true;
    }
    if (line[at] == '\\' && at + 1 < line.size()) out += line[at++];
    out += line[at];
  }
  return false;
}

std::string translate(std::string_view mode, std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\\') {
      // An escape: kept, except a line feed where lines are merged.
      const std::size_t size = text[i + 1] == 'u' ? 6 : 2;
      if (mode == "merge-lines" && text[i + 1] == 'n') {
        out += ' ';
      } else {
        out.append(text.substr(i, size));
      }
      i += size - 1;
      continue;
    }
    out += mode != "echo" && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  }
  if (mode == "drop-token") {
    const std::string token = "\xE2\x9F\xAA" "1" "\xE2\x9F\xAB";
    for (std::size_t at; (at = out.find(token)) != std::string::npos;) out.erase(at, token.size());
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
#endif
  std::ios::sync_with_stdio(false);
  if (argc < 2) return 2;
  const std::string_view mode = argv[1];
  long limit = -1, done = 0;
  std::string state;
  if (mode == "fail-after" && argc == 4) {
    limit = std::atol(argv[2]);
    state = argv[3];
    std::ifstream in(state);
    in >> done;
  }
  if (mode == "sleep" && argc == 3) {
    std::this_thread::sleep_for(std::chrono::duration<double>(std::atof(argv[2])));
  }
  std::string line, key, text, out;
  while (std::getline(std::cin, line)) {
    constexpr std::string_view key_field = "{\"key\":", text_field = ",\"text\":";
    if (line.compare(0, key_field.size(), key_field) != 0) continue;
    std::size_t at = key_field.size();
    key.clear();
    text.clear();
    if (!json_string(line, at, key) || line.compare(at, text_field.size(), text_field) != 0) return 3;
    at += text_field.size();
    if (!json_string(line, at, text)) return 3;
    if (limit >= 0 && done == limit) return 1;
    out += "{\"key\":\"" + key + "\",\"translation\":\"" + translate(mode, text) + "\"}\n";
    if (limit >= 0) {
      std::cout << out << std::flush;
      out.clear();
      std::ofstream(state, std::ios::trunc) << ++done;
    }
  }
  std::cout << out << std::flush;
  return 0;
}
