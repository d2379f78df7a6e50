// Every #include "..." under src/ points down a floor of src/floors.txt, or stays in its module.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Module {
  std::string name;  // "database", "platform/windows"; a wildcard folder's own files: "platform"
  int floor = 0;
  int rank = 0;        // position on a stack floor's line
  bool stack = false;  // the floor orders its modules
  std::string base;    // for a module under a wildcard folder: the folder ("platform")
};

// The floor map: "<floor> [stack] <folder>..." lines; "folder/*" makes each subfolder a module.
class Floors {
 public:
  static Floors parse(const std::string& text) {
    Floors floors;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
      if (line.empty() || line[0] == '#') continue;
      std::istringstream words(line);
      int floor = 0;
      if (!(words >> floor)) continue;
      bool stack = false;
      int rank = 0;
      std::string word;
      while (words >> word) {
        if (word == "stack") {
          stack = true;
          continue;
        }
        Entry e{floor, rank++, stack, false};
        if (word.size() > 2 && word.ends_with("/*")) {
          word.resize(word.size() - 2);
          e.wildcard = true;
        }
        floors.entries_[word] = e;
      }
    }
    return floors;
  }

  // The module of a path relative to src/ ("capture/accessibility/policy.hpp"), if it has one.
  std::optional<Module> module_of(const std::string& path) const {
    const auto slash = path.find('/');
    if (slash == std::string::npos) return std::nullopt;
    const std::string top = path.substr(0, slash);
    auto it = entries_.find(top);
    if (it == entries_.end()) return std::nullopt;
    const Entry& e = it->second;
    Module m{top, e.floor, e.rank, e.stack, {}};
    if (e.wildcard) {
      const auto next = path.find('/', slash + 1);
      if (next != std::string::npos) {
        m.name = path.substr(0, next);
        m.base = top;
      }
    }
    return m;
  }

 private:
  struct Entry {
    int floor;
    int rank;
    bool stack;
    bool wildcard;
  };
  std::map<std::string, Entry> entries_;
};

// Why `file` may not include `target`, or nothing when it may.
std::optional<std::string> refusal(const Floors& floors, const std::string& file, const std::string& target) {
  auto from = floors.module_of(file);
  if (!from) return "the folder of " + file + " is on no floor of src/floors.txt";
  auto to = floors.module_of(target);
  if (!to) return "\"" + target + "\" names no module of src/floors.txt";
  if (from->name == to->name) return std::nullopt;
  if (to->floor < from->floor) return std::nullopt;
  if (!from->base.empty() && to->name == from->base) return std::nullopt;
  auto describe = [](const Module& m) { return "floor " + std::to_string(m.floor) + " (" + m.name + ")"; };
  if (to->floor == from->floor && from->stack && to->rank < from->rank) return std::nullopt;
  const char* way = to->floor > from->floor ? "upward" : "sideways";
  return std::string(way) + ": " + describe(*from) + " may not include " + describe(*to);
}

struct Violation {
  std::string file;
  std::string include;
  std::string why;
};

// Every quoted include of every source text (path relative to src/ -> text) that breaks the map.
std::vector<Violation> check(const Floors& floors, const std::map<std::string, std::string>& sources) {
  static const std::regex include_line(R"re(^\s*#\s*include\s*"([^"]+)")re");
  std::vector<Violation> found;
  for (const auto& [file, text] : sources) {
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
      std::smatch m;
      if (!std::regex_search(line, m, include_line)) continue;
      if (auto why = refusal(floors, file, m[1].str())) found.push_back({file, m[1].str(), *why});
    }
  }
  return found;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

const Floors& sample_floors() {
  static const Floors floors = Floors::parse(
      "# comment\n"
      "0 stack json error config\n"
      "1 platform/*\n"
      "2 database\n"
      "3 capture media\n"
      "4 commands\n");
  return floors;
}

struct Case {
  const char* file;
  const char* include;
  bool allowed;
};

TEST(IncludeDirection, AppliesTheFloorRules) {
  const Case cases[] = {
      {"database/a.cpp", "database/b.hpp", true},                   // own module
      {"commands/a.cpp", "capture/ocr/b.hpp", true},                // down
      {"capture/ocr/a.cpp", "capture/accessibility/b.hpp", true},   // same module, other subfolder
      {"capture/a.hpp", "commands/b.hpp", false},                   // up
      {"capture/a.hpp", "media/b.hpp", false},                      // sideways
      {"error/a.hpp", "json/b.hpp", true},                          // down the stack
      {"json/a.hpp", "error/b.hpp", false},                         // up the stack
      {"platform/windows/a.cpp", "platform/windows/b.hpp", true},   // own service
      {"platform/windows/a.cpp", "platform/opener/b.hpp", false},   // another service
      {"platform/windows/a.cpp", "platform/base.hpp", true},        // the shared platform base
      {"platform/base.hpp", "platform/windows/a.hpp", false},       // the base includes no service
      {"database/a.cpp", "platform/opener/b.hpp", true},
      {"database/a.cpp", "nowhere/b.hpp", false},                   // folder on no floor
      {"nowhere/a.cpp", "json/b.hpp", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(!refusal(sample_floors(), c.file, c.include).has_value(), c.allowed) << c.file << " -> " << c.include;
  }
}

TEST(IncludeDirection, NamesTheFileAndTheInclude) {
  const std::map<std::string, std::string> sources = {
      {"capture/a.cpp", "#include \"capture/a.hpp\"\n#include <vector>\n  #  include \"commands/x.hpp\"\n"},
      {"database/b.cpp", "#include \"json/y.hpp\"\n"},
  };
  auto found = check(sample_floors(), sources);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].file, "capture/a.cpp");
  EXPECT_EQ(found[0].include, "commands/x.hpp");
  EXPECT_EQ(found[0].why, "upward: floor 3 (capture) may not include floor 4 (commands)");
}

TEST(IncludeDirection, SourceTreeIncludesOnlyDownward) {
  const fs::path src = TESSARINE_SOURCE_DIR;
  const Floors floors = Floors::parse(read_file(src / "floors.txt"));
  std::map<std::string, std::string> sources;
  for (const auto& entry : fs::recursive_directory_iterator(src)) {
    if (!entry.is_regular_file()) continue;
    const auto ext = entry.path().extension();
    if (ext != ".hpp" && ext != ".cpp" && ext != ".h") continue;
    sources[fs::relative(entry.path(), src).generic_string()] = read_file(entry.path());
  }
  ASSERT_GT(sources.size(), 100u) << "the source tree was not found at " << src;
  for (const Violation& v : check(floors, sources)) {
    ADD_FAILURE() << "src/" << v.file << " includes \"" << v.include << "\": " << v.why;
  }
}

}  // namespace
