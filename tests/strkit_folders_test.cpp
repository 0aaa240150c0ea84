// strkit over whole games: apply, diff and update given folders, and the
// pairing of each container with its catalogue that they stand on.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "container_builder.h"
#include "pairing.h"
#include "strkit_support.h"
#include "test_support.h"

namespace strdump::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::string_view_literals;

TEST(StrkitPairing, PortablePathsUseSlashesAndReadEither) {
  EXPECT_EQ(strkit::portable_path(fs::path("wj") / "lin" / "battle.bin"), "wj/lin/battle.bin");
  EXPECT_EQ(strkit::portable_path(fs::path("a.bin")), "a.bin");
  struct Case {
    std::string_view text;
    std::optional<std::string> parts;
  };
  for (const Case& c : std::vector<Case>{{"wj/lin/battle.bin", "wj/lin/battle.bin"},
                                         {"wj\\lin\\battle.bin", "wj/lin/battle.bin"},
                                         {"wj/lin\\battle.bin", "wj/lin/battle.bin"},
                                         {"./a//b.bin", "a/b.bin"},
                                         {"", std::nullopt},
                                         {"/etc/passwd", std::nullopt},
                                         {"\\x.bin", std::nullopt},
                                         {"a/../../x.bin", std::nullopt},
                                         {"c:x.bin", std::nullopt}}) {
    const auto path = strkit::from_portable(c.text);
    EXPECT_EQ(path ? std::optional(strkit::portable_path(*path)) : std::nullopt, c.parts) << c.text;
  }
}

TEST(StrkitPairing, EachContainerWithTheCatalogueThatExportNamesForIt) {
  TempDir dir;
  const std::vector<std::uint8_t> bytes = build::serialize([] {
    build::Container c;
    c.add_group({"AB"sv});
    return c;
  }());
  fs::create_directories(dir / "game" / "wj" / "lin");
  fs::create_directories(dir / "cat" / "wj" / "lin");
  for (const char* name : {"a.bin", "b.bin", "c.bin", "wj/lin/battle.bin"}) write_file(dir / "game" / name, bytes);
  write_file(dir / "cat" / "a.bin.po", "");
  write_file(dir / "cat" / "c.bin.po", "");
  write_file(dir / "cat" / "c.bin.CSV", "");  // two for one container
  write_file(dir / "cat" / "wj" / "lin" / "battle.bin.jsonl", "");
  write_file(dir / "cat" / "gone.bin.po", "");  // its container is not there
  write_file(dir / "cat" / "notes.txt", "");    // no catalogue
  const strkit::Pairing p = strkit::pair_catalogues(dir / "game", dir / "cat");
  ASSERT_TRUE(p.error.empty()) << p.error;
  std::vector<std::string> got;
  for (const strkit::Paired& f : p.files) {
    got.push_back(f.name + " " + (f.catalogue.empty() ? "-" : strkit::portable_path(f.catalogue.lexically_relative(dir.path()))) +
                  " " + std::to_string(f.rivals.size()));
  }
  EXPECT_EQ(got, (std::vector<std::string>{"a.bin cat/a.bin.po 0", "b.bin - 0", "c.bin - 2",
                                           "wj/lin/battle.bin cat/wj/lin/battle.bin.jsonl 0"}));
  EXPECT_EQ(p.lone_names, std::vector<std::string>{"gone.bin"});
}

}  // namespace
}  // namespace strdump::testing
