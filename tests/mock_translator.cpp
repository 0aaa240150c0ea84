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
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {

enum class Mode { upper, echo, drop_token, merge_lines, fail_after, sleep, unknown };

Mode mode_of(std::string_view name) {
  if (name == "upper") return Mode::upper;
  if (name == "echo") return Mode::echo;
  if (name == "drop-token") return Mode::drop_token;
  if (name == "merge-lines") return Mode::merge_lines;
  if (name == "fail-after") return Mode::fail_after;
  if (name == "sleep") return Mode::sleep;
  return Mode::unknown;
}

// The JSON string that starts at `at` (its opening quote), escapes kept as
// written; `at` is left after its closing quote.
bool json_string(std::string_view line, std::size_t& at, std::string_view& out) {
  if (at >= line.size() || line[at] != '"') return false;
  const std::size_t begin = ++at;
  // The first quote after an even run of backslashes closes it.
  for (std::size_t quote; (quote = line.find('"', at)) != std::string_view::npos; at = quote + 1) {
    std::size_t backslashes = 0;
    while (quote - backslashes > begin && line[quote - backslashes - 1] == '\\') ++backslashes;
    if (backslashes % 2 == 0) {
      out = line.substr(begin, quote - begin);
      at = quote + 1;
      return true;
    }
  }
  return false;
}

// Appends the answer for `text` (JSON escapes as written) to `out`.
void translate(Mode mode, std::string_view text, std::string& out) {
  if (mode == Mode::echo) {
    out += text;
    return;
  }
  const std::size_t begin = out.size();
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\\' && i + 1 < text.size()) {
      // An escape: kept, except a line feed where lines are merged.
      const std::size_t size = text[i + 1] == 'u' ? 6 : 2;
      if (mode == Mode::merge_lines && text[i + 1] == 'n') {
        out += ' ';
      } else {
        out.append(text.substr(i, size));
      }
      i += size - 1;
      continue;
    }
    out += c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  }
  if (mode == Mode::drop_token) {
    const std::string token = "\xE2\x9F\xAA" "1" "\xE2\x9F\xAB";
    for (std::size_t at; (at = out.find(token, begin)) != std::string::npos;) out.erase(at, token.size());
  }
}

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
#endif
  if (argc < 2) return 2;
  const Mode mode = mode_of(argv[1]);
  long limit = -1, done = 0;
  std::string state;
  if (mode == Mode::unknown) return 2;
  if (mode == Mode::fail_after && argc == 4) {
    limit = std::atol(argv[2]);
    state = argv[3];
    std::ifstream in(state);
    in >> done;
  }
  if (mode == Mode::sleep && argc == 3) {
    std::this_thread::sleep_for(std::chrono::duration<double>(std::atof(argv[2])));
  }
  // Each line is answered as soon as it has come, and answers go out a
  // block at a time: a program that answers at once, as the benchmark wants
  // one, not one that first reads all it is given.
  constexpr std::size_t block = 1 << 16;
  std::string pending, out;
  std::string_view key, text;
  std::vector<char> buffer(block);
  const auto flush = [&] {
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);
    out.clear();
  };
  const auto answer = [&](std::string_view line) {
    constexpr std::string_view key_field = "{\"key\":", text_field = ",\"text\":";
    if (line.substr(0, key_field.size()) != key_field) return 0;
    std::size_t at = key_field.size();
    if (!json_string(line, at, key) || line.substr(at, text_field.size()) != text_field) return 3;
    at += text_field.size();
    if (!json_string(line, at, text)) return 3;
    if (limit >= 0 && done == limit) return 1;
    out += "{\"key\":\"";
    out += key;
    out += "\",\"translation\":\"";
    translate(mode, text, out);
    out += "\"}\n";
    if (limit >= 0) {
      flush();
      std::ofstream(state, std::ios::trunc) << ++done;
    } else if (out.size() >= block) {
      flush();
    }
    return 0;
  };
  for (;;) {
#ifdef _WIN32
    const int n = _read(0, buffer.data(), static_cast<unsigned>(buffer.size()));
#else
    const ssize_t n = read(0, buffer.data(), buffer.size());
#endif
    if (n <= 0) break;
    pending.append(buffer.data(), static_cast<std::size_t>(n));
    std::size_t from = 0;
    for (std::size_t lf; (lf = pending.find('\n', from)) != std::string::npos; from = lf + 1) {
      if (const int status = answer(std::string_view(pending).substr(from, lf - from)); status != 0) {
        flush();
        return status;
      }
    }
    pending.erase(0, from);
  }
  if (!pending.empty()) {
    if (const int status = answer(pending); status != 0) {
      flush();
      return status;
    }
  }
  flush();
  return 0;
}
