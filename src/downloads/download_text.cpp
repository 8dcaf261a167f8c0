/*
 * Builds the panel's phrases from plain numbers and row states. Sizes and speeds share one scaling
 * routine and differ only in where the decimal stops and in the suffix; progress_text() joins them
 * with the time left into one line. Each function depends on its arguments alone, so calls may
 * come in any order.
 */
#include "downloads/download_text.hpp"

#include <array>
#include <cmath>

namespace tarvo::downloads {

namespace {

// Each is 1000 times the one before. Nothing follows PB, so larger amounts stay in it: the
// greatest 64-bit size reads "18447 PB".
constexpr std::array<const char*, 5> kUnits = {"kB", "MB", "GB", "TB", "PB"};

// value in tenths ("123" is 12,3), with one decimal when under decimals_below.
std::string decimal(std::uint64_t tenths, std::uint64_t decimals_below) {
  // This division cuts and does not round: scaled() has already rounded such values to a multiple
  // of ten.
  if (tenths >= decimals_below * 10) return std::to_string(tenths / 10);
  return std::to_string(tenths / 10) + "," + std::to_string(tenths % 10);
}

// amount in the largest unit where it rounds to at least 1,0; suffix follows each unit.
std::string scaled(double amount, std::uint64_t decimals_below, const char* suffix,
                   const char* byte_one, const char* byte_many) {
  // Rounded before the unit is chosen, so that 999,6 bytes goes on to "1,0 kB" and never shows as
  // "1000 bytes".
  const auto whole_bytes = static_cast<std::uint64_t>(std::llround(amount));
  if (whole_bytes < 1000) {
    return std::to_string(whole_bytes) + " " + (whole_bytes == 1 ? byte_one : byte_many) + suffix;
  }
  double value = amount / 1000;
  for (std::size_t unit = 0; unit < kUnits.size(); ++unit, value /= 1000) {
    auto tenths = static_cast<std::uint64_t>(std::llround(value * 10));
    // Rounded whole from decimals_below up: 99,96 is "100", and 999,6 goes to the next unit.
    if (tenths >= decimals_below * 10)
      tenths = static_cast<std::uint64_t>(std::llround(value)) * 10;
    // 10000 tenths would show as 1000 of the unit. For 999 600 bytes, 999,6 kB rounds to 1000, so
    // the loop goes on with 0,9996 MB, which is 10 tenths: "1,0 MB".
    if (tenths < 10000 || unit + 1 == kUnits.size()) {
      return decimal(tenths, decimals_below) + " " + kUnits[unit] + suffix;
    }
  }
  // Not reached: the last unit returns whatever its value.
  return {};
}

}  // namespace

// 12 345 678 bytes are 12,345678 MB, 123 tenths, hence "12,3 MB".
std::string size_text(std::uint64_t bytes) {
  return scaled(static_cast<double>(bytes), 100, "", "byte", "bytes");
}

// A negative speed is shown as 0, which also keeps it out of the unsigned conversion in scaled().
std::string speed_text(double bytes_per_second) {
  return scaled(bytes_per_second < 0 ? 0 : bytes_per_second, 10, "/s", "byte", "bytes");
}

// Rounding up keeps a running download from showing 0 s while a fraction is left: 0,2 gives "queda
// 1 s". The verb is singular only when the whole amount is a single unit.
std::string time_left_text(double seconds) {
  const auto whole = static_cast<std::uint64_t>(std::ceil(seconds < 0 ? 0 : seconds));
  std::string amount;
  bool one = false;
  if (whole < 60) {
    amount = std::to_string(whole) + " s";
    one = whole == 1;
  } else {
    // Rounds up in integers: 61 s gives 120 / 60 = 2 min, and 3541 s gives 3600 / 60 = 60, which
    // moves on to "queda 1 h".
    const std::uint64_t minutes = (whole + 59) / 60;
    if (minutes < 60) {
      amount = std::to_string(minutes) + " min";
      one = minutes == 1;
    } else {
      amount = std::to_string(minutes / 60) + " h";
      if (minutes % 60 != 0) amount += " " + std::to_string(minutes % 60) + " min";
      // Only the exact hour is singular: 61 minutes give "quedan 1 h 1 min".
      one = minutes == 60;
    }
  }
  return (one ? "queda " : "quedan ") + amount;
}

std::string progress_text(const DownloadRow& row) {
  if (is_finished(row.state)) {
    // Empty because state_text() tells the failure.
    if (row.state == DownloadState::kFailed) return "";
    return size_text(row.total.value_or(row.received));
  }
  std::string text = size_text(row.received);
  if (row.total) text += " de " + size_text(*row.total);
  // A paused or retrying row, or one with no speed yet, shows its sizes alone.
  if (row.state != DownloadState::kDownloading || row.speed <= 0) return text;
  text += " — " + speed_text(row.speed);
  if (const auto left = seconds_left(row)) text += ", " + time_left_text(*left);
  return text;
}

std::string state_text(const DownloadRow& row) {
  switch (row.state) {
    case DownloadState::kDownloading:
      return "descargando";
    case DownloadState::kPaused:
      return "en pausa";
    case DownloadState::kRetrying:
      return "reintentando";
    case DownloadState::kCompleted:
      return "completada";
    case DownloadState::kVerified:
      return "verificada";
    case DownloadState::kUnverified:
      return "no verificada";
    case DownloadState::kFailed:
      return row.failure_reason.empty() ? "fallida" : "fallida: " + row.failure_reason;
  }
  // Reached only by a value outside the enumerators; with no default above, a compiler can warn of
  // a state left out.
  return "";
}

std::string action_label(DownloadAction action) {
  switch (action) {
    case DownloadAction::kPause:
      return "Pausar";
    case DownloadAction::kResume:
      return "Reanudar";
    case DownloadAction::kCancel:
      return "Cancelar";
    case DownloadAction::kRetry:
      return "Reintentar";
    case DownloadAction::kShow:
      return "Mostrar en la carpeta";
    case DownloadAction::kOpen:
      return "Abrir";
  }
  return "";
}

// Lower case and without a full stop, so that the phrase can follow "fallida: " in state_text().
std::string failure_reason(shell::DownloadFailure failure) {
  switch (failure) {
    case shell::DownloadFailure::kConnection:
      return "se perdió la conexión con el servidor";
    case shell::DownloadFailure::kCertificate:
      return "el certificado del servidor no es de confianza";
    case shell::DownloadFailure::kServer:
      return "el servidor respondió con un error";
    case shell::DownloadFailure::kDiskFull:
      return "no queda espacio en el disco";
    case shell::DownloadFailure::kFolderMissing:
      return "la carpeta de descargas no existe";
    case shell::DownloadFailure::kWrite:
      return "no se pudo escribir el archivo";
    case shell::DownloadFailure::kDigestMismatch:
      return "su contenido no coincide con el que declaró el servidor";
    // Neither names a cause to tell, so both get the general phrase; the result is never empty.
    case shell::DownloadFailure::kCancelled:
    case shell::DownloadFailure::kNone:
      break;
  }
  return "no se pudo completar";
}

}  // namespace tarvo::downloads
