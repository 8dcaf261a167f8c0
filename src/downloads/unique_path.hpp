// Names for downloads that overwrite nothing.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "shell/file_name.hpp"

namespace tarvo::app {

// Whether a path is in use; by default whether the file system has an entry there.
using PathTaken = std::function<bool(const std::string& path)>;

inline constexpr std::string_view kDefaultFileName = "descarga";
inline constexpr int kMaxNumberedName = 999;

// folder joined with name when that is free, else the first free of "stem (1).ext" ...
// "stem (999).ext" (the extension is what follows the name's last dot, unless that dot
// opens the name); when all are taken, folder joined with name although it is taken.
// Creates nothing and reads no directory listing.
std::string unique_path(std::string_view folder, std::string_view name,
                        const PathTaken& taken = shell::exists_on_disk);

}  // namespace tarvo::app
