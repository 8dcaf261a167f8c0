#include "shell/gtk/downloads/download_outcome.hpp"

#include <sys/statvfs.h>

#include <cerrno>
#include <cstring>

namespace tarvo::shell::gtk {

namespace {

std::string folder_of(const std::string& path) {
  gchar* folder = g_path_get_dirname(path.c_str());
  std::string result = folder;
  g_free(folder);
  return result;
}

// The engine reports a full disk only in its message, in the system's words, which may
// or may not be translated. Failing that: whether what was left to write could fit.
bool disk_full(WebKitDownload* download, const GError* error, const std::string& folder) {
  const std::string_view message = error->message != nullptr ? error->message : "";
  for (const char* words : {"No space left on device", g_strerror(ENOSPC)}) {
    if (message.find(words) != std::string_view::npos) return true;
  }
  WebKitURIResponse* response = webkit_download_get_response(download);
  const guint64 expected =
      response != nullptr ? webkit_uri_response_get_content_length(response) : 0;
  const guint64 received = webkit_download_get_received_data_length(download);
  struct statvfs space {};
  if (expected == 0 || expected <= received || ::statvfs(folder.c_str(), &space) != 0) return false;
  return static_cast<guint64>(space.f_bavail) * space.f_frsize < expected - received;
}

}  // namespace

DownloadFailure failure_of(WebKitDownload* download, const GError* error,
                           const std::string& destination) {
  if (error == nullptr) return DownloadFailure::kConnection;
  if (g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER)) {
    return DownloadFailure::kCancelled;
  }
  if (g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_DESTINATION)) {
    const std::string folder = folder_of(destination);
    if (!destination.empty() && !g_file_test(folder.c_str(), G_FILE_TEST_IS_DIR)) {
      return DownloadFailure::kFolderMissing;
    }
    return disk_full(download, error, folder) ? DownloadFailure::kDiskFull
                                              : DownloadFailure::kWrite;
  }
  // A certificate the system does not trust: the engine never accepts it either. Other TLS
  // errors (a handshake cut short) are a lost connection.
  if (g_error_matches(error, G_TLS_ERROR, G_TLS_ERROR_BAD_CERTIFICATE)) {
    return DownloadFailure::kCertificate;
  }
  // An error answer fails the download too, as a network error.
  WebKitURIResponse* response = webkit_download_get_response(download);
  if (response != nullptr && webkit_uri_response_get_status_code(response) >= 400) {
    return DownloadFailure::kServer;
  }
  return DownloadFailure::kConnection;
}

std::optional<std::string> header_field(SoupMessageHeaders* headers, const char* name) {
  const char* value = soup_message_headers_get_list(headers, name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::optional<Digest> declared_digest_in(SoupMessageHeaders* headers, int status) {
  DigestFields fields;
  fields.status = status;
  fields.repr_digest = header_field(headers, "Repr-Digest");
  fields.content_digest = header_field(headers, "Content-Digest");
  fields.digest = header_field(headers, "Digest");
  fields.content_encoding = header_field(headers, "Content-Encoding");
  return declared_digest(fields);
}

std::optional<Digest> declared_digest_of(WebKitDownload* download) {
  WebKitURIResponse* response = webkit_download_get_response(download);
  SoupMessageHeaders* headers =
      response != nullptr ? webkit_uri_response_get_http_headers(response) : nullptr;
  if (headers == nullptr) return std::nullopt;
  return declared_digest_in(headers,
                            static_cast<int>(webkit_uri_response_get_status_code(response)));
}

}  // namespace tarvo::shell::gtk
