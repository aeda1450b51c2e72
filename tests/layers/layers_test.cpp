// The layer rule, read off the sources: every `#include "folder/..."` of a
// folder must name a folder (or a file) its row allows, and every top-level
// folder with sources must have a row.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// What a folder may include: whole folders, or single files "folder/file.h".
// "*" allows everything.
const std::map<std::string, std::set<std::string>> allowed = {
    {"core", {"core"}},
    {"registry", {"core", "registry"}},
    {"logic", {"core", "registry", "logic"}},
    {"stick", {"core", "registry", "stick"}},
    {"enocean", {"core", "registry", "enocean"}},
    {"gateways", {"core", "registry", "gateways"}},
    {"webpages", {"core", "registry", "logic", "stick", "enocean", "gateways", "webpages"}},
    {"daemon", {"core", "registry", "logic", "stick", "enocean", "gateways", "webpages", "daemon"}},
    {"webfront", {"core", "webfront"}},
    {"lumfade", {"lumfade", "core/sysroot.h", "core/file_replace.h"}},
    {"addon", {"addon", "core/sysroot.h", "core/file_replace.h"}},
    {"tests", {"*"}},
    {"bench", {"*"}},
    {"cmake", {}},
    {"data", {}},
};

// The comparison is case-sensitive and looks only at the last extension, so "config.h.in" counts
// as ".in" and is not a source.
bool is_source(const fs::path& p) {
  const std::string ext = p.extension().string();
  return ext == ".cpp" || ext == ".h" || ext == ".c" || ext == ".cc" || ext == ".hpp";
}

// Only the exact name "build" is skipped; a folder named "build2" would be searched and would need
// a row if it held sources.
bool skipped_top(const std::string& name) { return name.empty() || name[0] == '.' || name == "build"; }

// Gives the names of the direct subfolders of root that hold at least one source at some depth.
// Files lying in root itself are not considered.
std::vector<std::string> source_folders(const fs::path& root) {
  std::vector<std::string> out;
  for (const auto& entry : fs::directory_iterator(root)) {
    if (!entry.is_directory()) continue;
    const std::string name = entry.path().filename().string();
    if (skipped_top(name)) continue;
    // One source is enough, so the search stops at the first hit and each folder is listed once.
    for (const auto& f : fs::recursive_directory_iterator(entry.path()))
      if (f.is_regular_file() && is_source(f.path())) {
        out.push_back(name);
        break;
      }
  }
  // Directory iteration has no fixed order; sorting keeps the failure text the same from run to
  // run.
  std::sort(out.begin(), out.end());
  return out;
}

// Tries the whole folder first, then the single file. For the lumfade row "core/sysroot.h" passes
// by its full path although "core" is not in the row, while "core/config.h" matches neither and is
// refused.
bool include_allowed(const std::set<std::string>& row, const std::string& target) {
  if (row.count("*")) return true;
  const std::string folder = target.substr(0, target.find('/'));
  return row.count(folder) || row.count(target);
}

}  // namespace

// Checks one direction only: a row whose folder is absent is no failure.
TEST(Layers, EveryTopLevelSourceFolderHasARow) {
  std::vector<std::string> missing;
  for (const std::string& folder : source_folders(QOVD_SOURCE_DIR))
    if (!allowed.count(folder)) missing.push_back(folder);
  std::string list;
  for (const auto& m : missing) list += "  " + m + "/\n";
  EXPECT_TRUE(missing.empty()) << "folders without a row in the layer table:\n" << list;
}

TEST(Layers, NoFolderIncludesAboveOrBesideItself) {
  // Matches quoted includes with a folder part and captures the path between the quotes. Angle
  // brackets and a plain "x.h" do not match.
  const std::regex include_line(R"re(^\s*#\s*include\s*"([A-Za-z0-9_]+/[^"]+)")re");
  std::vector<std::string> faults;
  for (const auto& [folder, row] : allowed) {
    const fs::path dir = fs::path(QOVD_SOURCE_DIR) / folder;
    // A row may name a folder that does not exist, and the iterator below would throw on it.
    if (!fs::is_directory(dir)) continue;
    for (const auto& f : fs::recursive_directory_iterator(dir)) {
      if (!f.is_regular_file() || !is_source(f.path())) continue;
      std::ifstream in(f.path());
      std::string line;
      int number = 0;
      while (std::getline(in, line)) {
        // Counted before the match is tried, so that lines without an include count too and the
        // number reported is the real one, starting at 1.
        number++;
        std::smatch m;
        if (!std::regex_search(line, m, include_line)) continue;
        const std::string target = m[1];
        // Only folders of this tree are judged (a system header never has a
        // top-level folder of ours as its first part).
        if (!allowed.count(target.substr(0, target.find('/')))) continue;
        // Faults are collected rather than failed at once, so one run lists them all, in the form
        // "logic/a.cpp:12: webpages/b.h".
        if (!include_allowed(row, target))
          faults.push_back(fs::relative(f.path(), QOVD_SOURCE_DIR).string() + ":" + std::to_string(number) +
                           ": " + target);
      }
    }
  }
  std::string list;
  for (const auto& x : faults) list += "  " + x + "\n";
  EXPECT_TRUE(faults.empty()) << faults.size() << " includes break the layer rule:\n" << list;
}
