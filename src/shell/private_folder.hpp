// The folders where the web engine keeps the user's website data (cookies, localStorage,
// IndexedDB) and its HTTP cache: one of each, named after the application identifier,
// readable by the user alone.
#pragma once

#include <filesystem>

#include "shell/result.hpp"

namespace tarvo::shell {

// Makes folder ready for the engine: created with its missing parents when absent, mode
// 0700, and writable. When folder is absent and legacy is a folder, legacy is first moved
// to folder, once, so that data kept there by earlier versions stays the user's. A legacy
// folder that cannot be moved is left as it was, and folder starts empty. Fails, naming
// the folder and the reason, when folder cannot be created, made private or written.
Result<> prepare_private_folder(const std::filesystem::path& folder,
                                const std::filesystem::path& legacy);

}  // namespace tarvo::shell
