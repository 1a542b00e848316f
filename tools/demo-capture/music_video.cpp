#include "tools/demo-capture/music_video.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tools/kit/kit_picture_codecs.h"

namespace {

constexpr int picture_seconds = 8;
// A band along the top, this share of the screen's height, holds the title and then the
// credits; the scopes take the rest. On a screen 720 high the band is 144 pixels, and a page
// of credits, the taller text, reaches 122 down: a margin of 36, three lines of 28 and an
// outline of 2.
constexpr int band_percent = 20;
constexpr int title_seconds = 6;
constexpr int title_size = 40;
constexpr int credits_page_seconds = 4;
constexpr size_t credits_page_lines = 3;
constexpr int credits_size = 28;

// Text as a kit line takes it: inside quotes, or as a file name.
std::string quoted_text(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    out += c == '#' ? std::string("\\#") : std::string(1, c);
  }
  return out + "\"";
}

std::string file_name(const std::string& path) {
  std::string out;
  for (char c : path) out += c == '#' ? std::string("\\#") : std::string(1, c);
  return out;
}

bool is_picture(const std::string& name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos) return false;
  std::string extension = name.substr(dot + 1);
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return extension == "png" || extension == "jpg" || extension == "jpeg" || extension == "gif";
}

bool list_pictures(const char* dir, std::vector<std::string>& pictures, std::string& error) {
  DIR* folder = opendir(dir);
  if (folder == nullptr) {
    error = std::string(dir) + ": cannot open the pictures' folder: " + strerror(errno);
    return false;
  }
  char* absolute = realpath(dir, nullptr);
  const std::string base = absolute != nullptr ? absolute : dir;
  free(absolute);
  while (const dirent* entry = readdir(folder)) {
    const std::string name = entry->d_name;
    if (name[0] != '.' && is_picture(name)) pictures.push_back(base + "/" + name);
  }
  closedir(folder);
  std::sort(pictures.begin(), pictures.end());
  if (pictures.empty()) error = std::string(dir) + ": no PNG, JPEG or GIF pictures in the folder";
  return !pictures.empty();
}

// A black 16:9 picture in a scratch file, for a video without pictures; its path, or empty.
std::string black_picture(std::string& error) {
  KitPixels pixels;
  pixels.width = 16;
  pixels.height = 9;
  pixels.channels = 3;
  pixels.bytes.assign(16 * 9 * 3, 0);
  std::vector<uint8_t> png;
  if (!kit_png_encode(pixels, 4096, png, error)) return "";
  const char* tmp = getenv("TMPDIR");
  std::string path =
      std::string(tmp != nullptr && tmp[0] != '\0' ? tmp : "/tmp") + "/demo-capture-black-XXXXXX";
  const int fd = mkstemp(path.data());
  if (fd < 0) {
    error = "cannot make a scratch picture: " + std::string(strerror(errno));
    return "";
  }
  const bool written = write(fd, png.data(), png.size()) == static_cast<ssize_t>(png.size());
  close(fd);
  if (!written) {
    unlink(path.c_str());
    error = "cannot write a scratch picture";
    return "";
  }
  return path;
}

// The description's lines up to its layers: the title, the module, the pictures and their
// ranges up to the beat the end falls in.
std::string show_lines(const std::string& title, const std::string& song,
                       const std::vector<std::string>& pictures, int64_t end_beat) {
  std::string text = "title " + title + "\nmodule " + file_name(song) + "\n";
  for (size_t p = 0; p < pictures.size(); ++p) {
    text += "picture p" + std::to_string(p) + " " + file_name(pictures[p]) + "\n";
  }
  // Beats of a second, a song of one second or more being the shortest that has a first one.
  text += "beat 1 s\nend song\nfade 3 s\n";
  if (pictures.size() == 1) return text + "beats 0-end p0\n";
  for (int64_t first = 0; first <= end_beat; first += picture_seconds) {
    const int64_t last = first + picture_seconds - 1;
    text += "beats " + std::to_string(first) + "-" +
            (last >= end_beat ? std::string("end") : std::to_string(last)) + " p" +
            std::to_string(static_cast<size_t>(first / picture_seconds) % pictures.size()) +
            (first > 0 ? " crossfade 1 s\n" : "\n");
    if (last >= end_beat) break;
  }
  return text;
}

}  // namespace

std::unique_ptr<LoadedKit> music_video_load(const std::string& song, const char* pictures_dir,
                                            std::string& error) {
  char* absolute = realpath(song.c_str(), nullptr);
  if (absolute == nullptr) {
    error = song + ": cannot read the module: " + strerror(errno);
    return nullptr;
  }
  const std::string module = absolute;
  free(absolute);
  std::vector<std::string> pictures;
  std::string scratch;
  if (pictures_dir != nullptr) {
    if (!list_pictures(pictures_dir, pictures, error)) return nullptr;
  } else {
    scratch = black_picture(error);
    if (scratch.empty()) return nullptr;
    pictures.push_back(scratch);
  }
  const std::string name = song + " (music video)";
  // A first reading, for the module's names and where its end falls.
  std::unique_ptr<LoadedKit> probe =
      kit_load_description("/", name, show_lines("Music video", module, pictures, 1), error);
  std::unique_ptr<LoadedKit> kit;
  if (probe != nullptr) {
    const size_t slash = song.rfind('/');
    std::string title = probe->module_name;
    if (title.empty()) title = song.substr(slash == std::string::npos ? 0 : slash + 1);
    std::string text = show_lines(file_name(title), module, pictures, probe->times.end_beat);
    text += "scopes below top " + std::to_string(band_percent) + "%\nprogress\n";
    text += "text 0-" + std::to_string(title_seconds) + " s " + quoted_text(title) +
            " at top size " + std::to_string(title_size) + " fade 1 s\n";
    std::vector<std::string> names;
    for (const std::string& n : probe->instrument_names) {
      if (n.find_first_not_of(' ') != std::string::npos) names.push_back(n);
    }
    const double end_s = probe->times.end_clock_ms / 1000.0;
    for (size_t page = 0; page * credits_page_lines < names.size(); ++page) {
      const int start = title_seconds + static_cast<int>(page) * credits_page_seconds;
      if (start + 1 >= end_s) break;
      std::string lines;
      for (size_t l = page * credits_page_lines;
           l < std::min(names.size(), (page + 1) * credits_page_lines); ++l) {
        lines += (lines.empty() ? "" : "\n") + names[l];
      }
      text += "text " + std::to_string(start) + "-" + std::to_string(start + credits_page_seconds) +
              " s " + quoted_text(lines) + " at top size " + std::to_string(credits_size) +
              " fade 500 ms\n";
    }
    kit = kit_load_description("/", name, text, error);
  }
  if (!scratch.empty()) unlink(scratch.c_str());
  return kit;
}
