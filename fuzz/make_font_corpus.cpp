// Writes the font fuzzer's seed corpus, committed under fuzz/corpus/font/:
// tiny fonts built by the project's font builder, each reaching a path of
// its own (each map format, glyph arrays, shared advances, a collection),
// and a few damaged ones. Each file starts with the fuzzer's selector byte
// (face and size).
//
// Usage: make_font_corpus DIR   (writes DIR/font/*)
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "font_builder.h"

namespace build = strdump::build;

namespace {

bool write_seed(const std::filesystem::path& path, std::uint8_t selector, const std::vector<std::uint8_t>& font) {
  std::FILE* out = std::fopen(path.string().c_str(), "wb");
  if (out == nullptr) return false;
  bool ok = std::fputc(selector, out) != EOF;
  ok = ok && std::fwrite(font.data(), 1, font.size(), out) == font.size();
  return std::fclose(out) == 0 && ok;
}

build::Font base() {
  build::Font f;
  f.units_per_em = 1000;
  f.advances = {500, 250, 1000, 600, 333};
  f.map = {{U' ', 4}, {U'W', 2}, {U'i', 1}, {U'j', 1}, {0x3042, 3}};
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: make_font_corpus DIR\n", stderr);
    return 2;
  }
  const std::filesystem::path dir = std::filesystem::path(argv[1]) / "font";
  std::filesystem::create_directories(dir);
  std::vector<std::pair<std::string, std::pair<std::uint8_t, std::vector<std::uint8_t>>>> seeds;

  seeds.push_back({"format4_delta", {0x0c, build::font_bytes(base())}});
  build::Font arrays = base();
  arrays.glyph_array_delta = 5;
  seeds.push_back({"format4_glyph_array", {0x10, build::font_bytes(arrays)}});
  build::Font twelve = base();
  twelve.map.push_back({0x20bb7, 3});
  seeds.push_back({"format12", {0x14, build::font_bytes(twelve)}});
  build::Font shared = base();
  shared.long_metrics = 2;
  seeds.push_back({"shared_advances", {0x08, build::font_bytes(shared)}});
  const std::vector<std::uint8_t> collection = build::collection_bytes({build::font_bytes(base()), build::font_bytes(twelve)});
  seeds.push_back({"collection_face0", {0x0c, collection}});
  seeds.push_back({"collection_face1", {0x0d, collection}});
  std::vector<std::uint8_t> cut = build::font_bytes(base());
  cut.resize(cut.size() - 7);
  seeds.push_back({"cut_short", {0x0c, cut}});
  std::vector<std::uint8_t> zero_em = build::font_bytes(base());
  const std::size_t head = build::table_record(zero_em, "head");
  const std::size_t head_at = static_cast<std::size_t>(zero_em[head + 8]) << 24 | zero_em[head + 9] << 16 |
                              zero_em[head + 10] << 8 | zero_em[head + 11];
  zero_em[head_at + 18] = zero_em[head_at + 19] = 0;
  seeds.push_back({"zero_units_per_em", {0x0c, zero_em}});

  for (const auto& [name, seed] : seeds) {
    if (!write_seed(dir / name, seed.first, seed.second)) {
      std::fprintf(stderr, "make_font_corpus: %s: cannot write\n", (dir / name).string().c_str());
      return 1;
    }
  }
  return 0;
}
