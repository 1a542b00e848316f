// The real modules of the test corpus: every file with one extension below a directory (XM
// by default), read whole.
#pragma once

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

struct CorpusModule {
  std::string name;  // path below the corpus directory
  std::vector<uint8_t> bytes;
};

// Sorted by name; empty when the directory is missing. The extension is lower case, with its
// dot, and matches in any case.
inline std::vector<CorpusModule> corpus_modules(const std::filesystem::path& dir,
                                                const std::string& wanted = ".xm") {
  namespace fs = std::filesystem;
  std::vector<CorpusModule> modules;
  std::error_code error;
  for (fs::recursive_directory_iterator it(dir, error), end; !error && it != end;
       it.increment(error)) {
    if (!it->is_regular_file()) continue;
    std::string extension = it->path().extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (extension != wanted) continue;
    std::ifstream in(it->path(), std::ios::binary);
    modules.push_back({fs::relative(it->path(), dir).string(),
                       {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()}});
  }
  std::sort(modules.begin(), modules.end(),
            [](const CorpusModule& a, const CorpusModule& b) { return a.name < b.name; });
  return modules;
}
