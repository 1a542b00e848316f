#include "tools/xm-render/stems.h"

#include <unistd.h>

#include <string>
#include <vector>

#include "tools/common/output_file.h"

bool stems_write(const char* program, const char* dir, const char* extension, int32_t channel_count,
                 uint32_t muted, FILE* report, const StemRender& render) {
  // "stems/" names the same directory as "stems"; the files are named without a double slash.
  std::string folder = dir;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  bool made = false;
  if (!output_dir_make(program, folder, made)) return false;
  std::vector<std::string> written;
  int32_t silent_count = 0;
  for (int32_t c = 0; c < channel_count; ++c) {
    if ((muted & (uint32_t{1} << c)) != 0) continue;
    const uint32_t alone = ~(uint32_t{1} << c);
    char base[32];
    snprintf(base, sizeof base, "/channel-%02d.%s", c + 1, extension);
    const std::string name = folder + base;
    bool silent = false;
    if (!render(name.c_str(), alone, silent)) {
      for (const std::string& stem : written) unlink(stem.c_str());
      output_dir_remove(folder, made);
      return false;
    }
    if (silent) {
      ++silent_count;
      fprintf(report, "channel %d is silent: no %s\n", c + 1, name.c_str());
    } else {
      written.push_back(name);
    }
  }
  output_dir_keep();
  fprintf(report, "%zu stem%s in %s", written.size(), written.size() == 1 ? "" : "s",
          folder.c_str());
  if (silent_count > 0)
    fprintf(report, ", %d silent channel%s left out", silent_count, silent_count == 1 ? "" : "s");
  fprintf(report, "\n");
  return true;
}
