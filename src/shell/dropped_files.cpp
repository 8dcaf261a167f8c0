#include "shell/dropped_files.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <unordered_set>

#include "url/percent_encoding.hpp"
#include "url/url.hpp"

namespace tarvo::shell {

namespace {

// Whether a URL path holds "%2F": decoded, a slash that the URI did not have as one.
bool has_encoded_slash(std::string_view path) {
  for (std::size_t at = path.find('%'); at != std::string_view::npos; at = path.find('%', at + 1)) {
    if (path.substr(at + 1, 2) == "2F" || path.substr(at + 1, 2) == "2f") return true;
  }
  return false;
}

// The local path a file URI names, or nothing when it names none on this machine.
std::optional<std::string> local_path(std::string_view uri) {
  const auto url = url::parse(uri);
  // The URL parser already turns the host "localhost" of a file URL into no host.
  if (!url || url->scheme() != "file" || !url->host_view().empty() || url->query() ||
      url->fragment()) {
    return std::nullopt;
  }
  // "a%2Fb" says one name with a slash in it, which no file can have; decoded, it would
  // name b in folder a instead. Refused, as GLib's g_filename_from_uri does.
  if (has_encoded_slash(url->pathname())) return std::nullopt;
  std::string path = url::percent_decode(url->pathname());
  if (path.empty() || path.front() != '/' || path.find('\0') != std::string::npos) {
    return std::nullopt;
  }
  return path;
}

// Calls each with every URI of a text/uri-list (RFC 2483: CRLF or LF lines, "#" comments).
template <typename Each>
void for_each_uri(std::string_view uri_list, Each each) {
  while (!uri_list.empty()) {
    const auto end = uri_list.find('\n');
    std::string_view line = uri_list.substr(0, end);
    uri_list = end == std::string_view::npos ? std::string_view() : uri_list.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.empty() && line.front() != '#') each(line);
  }
}

}  // namespace

bool is_readable_file(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), R_OK) == 0;
}

std::vector<std::string> droppable_files(std::string_view uri_list,
                                         const ReadableFileCheck& is_readable) {
  std::vector<std::string> paths;
  std::unordered_set<std::string> seen;
  for_each_uri(uri_list, [&](std::string_view uri) {
    const auto path = local_path(uri);
    if (path && seen.insert(*path).second && is_readable(*path)) paths.push_back(*path);
  });
  return paths;
}

std::vector<std::string> other_uris(std::string_view uri_list) {
  std::vector<std::string> uris;
  for_each_uri(uri_list, [&](std::string_view uri) {
    const auto url = url::parse(uri);
    if (url && url->scheme() != "file") uris.emplace_back(uri);
  });
  return uris;
}

}  // namespace tarvo::shell
