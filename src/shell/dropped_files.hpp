// Which entries of a uri-list dropped on a page from another program name files that the
// page may be handed: the drop's own decision, kept apart from the toolkit that delivers it.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo::shell {

// Whether path names a regular file (after symbolic links) that this user can read.
using ReadableFileCheck = std::function<bool(const std::string& path)>;

// The check against the file system.
bool is_readable_file(const std::string& path);

// The local paths of a text/uri-list (RFC 2483: one URI a line, "#" comments) that may be
// handed over, in the list's order and each once: file URIs of this machine (no host, or
// localhost) without query, fragment or encoded "/" (%2F), whose decoded path passes
// is_readable. Anything else (other schemes, other hosts, folders, devices, missing or
// unreadable files) is left out without a word.
std::vector<std::string> droppable_files(std::string_view uri_list,
                                         const ReadableFileCheck& is_readable);

// The entries of a text/uri-list that name no file (https: links and the like), in the
// list's order: what a drop of files from the list passes on as its own uri-list.
std::vector<std::string> other_uris(std::string_view uri_list);

}  // namespace tarvo::shell
