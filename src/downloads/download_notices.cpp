/*
 * Turns the ends of a batch into the title and body of a single notification, in Spanish, or into
 * nothing when there is no news. batch_notice sorts the ends into saved and failed, then picks the
 * wording by how many there are of each; the helpers before it build the lines. The third field is
 * the file to show on activation, left empty when there is none.
 */
#include "downloads/download_notices.hpp"

#include <algorithm>
#include <vector>

#include "downloads/download_text.hpp"
#include "shell/file_name.hpp"

namespace tarvo::app {

namespace {

using shell::DownloadFailure;

// Names listed in a body at most; the rest are counted.
constexpr std::size_t kNamesListed = 5;

// Three names give "a, b y c"; seven give "a, b, c, d, e y 2 más". The last comma becomes " y "
// only when nothing is left to count, so that " y " comes once.
std::string listed(const std::vector<std::string>& items) {
  std::string text;
  const std::size_t shown = std::min(items.size(), kNamesListed);
  for (std::size_t i = 0; i < shown; ++i) {
    if (i > 0) text += i + 1 == shown && shown == items.size() ? " y " : ", ";
    text += items[i];
  }
  if (shown < items.size()) text += " y " + std::to_string(items.size() - shown) + " más";
  return text;
}

std::string quoted(const std::string& name) { return "«" + name + "»"; }

// What the user can do with the bytes of a file that failed its digest.
std::string set_aside_note(const DownloadEnd& end) {
  if (end.failure != DownloadFailure::kDigestMismatch || end.path.empty()) return "";
  // Cuts the folder off the path, which relies on folder_of keeping the trailing slash. This name
  // can differ from end.name, the one the download was meant to have.
  const std::string name = quoted(end.path.substr(shell::folder_of(end.path).size()));
  if (end.left_in_place) return " No se pudo apartar: sigue como " + name + ", sin verificar.";
  return " Se ha guardado aparte como " + name + ".";
}

std::string failure_line(const DownloadEnd& end) {
  return quoted(end.name) + ": " + downloads::failure_reason(end.failure) + ".";
}

}  // namespace

DownloadNotice restart_notice(const std::string& name) {
  return {"Descarga reiniciada",
          quoted(name) +
              ": el servidor no permite continuar donde se cortó; empieza de nuevo "
              "desde el principio.",
          ""};
}

std::optional<DownloadNotice> batch_notice(const Batch& batch) {
  std::vector<std::string> saved_names;
  std::vector<const DownloadEnd*> failed;
  std::string reveal;
  bool unseen = false;
  for (const DownloadEnd& end : batch) {
    if (end.saved) {
      saved_names.push_back(end.name);
      if (!end.revealed) {
        unseen = true;
        reveal = end.path;  // the latest: the file manager shows the folder of them all
      }
    } else if (end.failure != DownloadFailure::kCancelled) {
      failed.push_back(&end);
    }
  }
  // Cancelled downloads are in neither group, so a batch of only those, or of files already
  // revealed, gives no notice.
  if (failed.empty() && !unseen) return std::nullopt;

  if (failed.empty()) {
    if (saved_names.size() == 1)
      return DownloadNotice{"Descarga completada", saved_names[0], reveal};
    return DownloadNotice{std::to_string(saved_names.size()) + " archivos descargados",
                          listed(saved_names), reveal};
  }
  if (failed.size() == 1 && saved_names.empty()) {
    const DownloadEnd& end = *failed[0];
    return DownloadNotice{"Descarga fallida", failure_line(end) + set_aside_note(end), ""};
  }
  // Cancelled ones are left out of the total too: 3 saved, 2 failed and 1 cancelled read "3 de 5".
  // At least two remain here, so the plural titles fit.
  const std::size_t total = saved_names.size() + failed.size();
  std::string title = saved_names.empty() ? "Fallaron las " + std::to_string(total) + " descargas"
                                          : std::to_string(saved_names.size()) + " de " +
                                                std::to_string(total) + " archivos descargados";
  std::vector<std::string> lines;
  for (const DownloadEnd* end : failed) {
    // Eight failures give five lines and then "Y 3 más."; saved files appear only as a count in
    // the title.
    if (lines.size() == kNamesListed) {
      lines.push_back("Y " + std::to_string(failed.size() - kNamesListed) + " más.");
      break;
    }
    lines.push_back(failure_line(*end) + set_aside_note(*end));
  }
  std::string body;
  for (const std::string& line : lines) body += (body.empty() ? "" : "\n") + line;
  return DownloadNotice{std::move(title), std::move(body), reveal};
}

}  // namespace tarvo::app
