// What the downloads panel says, in Spanish, the same whatever the process's locale: the
// decimal comma is written here, never taken from printf. Sizes count in powers of 1000,
// as the desktop's file manager does.
#pragma once

#include <cstdint>
#include <string>

#include "downloads/download_event.hpp"
#include "downloads/download_list.hpp"

namespace tarvo::downloads {

// "0 bytes", "1 byte", "999 bytes", "1,0 kB", "12,3 MB", "123 MB", "1,2 GB": one decimal
// under 100 of the unit, none from there.
std::string size_text(std::uint64_t bytes);

// "800 bytes/s", "4,5 MB/s", "45 MB/s": one decimal under 10 of the unit, none from there.
std::string speed_text(double bytes_per_second);

// "queda 1 s", "quedan 20 s", "quedan 3 min", "quedan 1 h 5 min": seconds up to a minute,
// then minutes, then hours and minutes, each rounded up.
std::string time_left_text(double seconds);

// The row's line under its progress bar: "12,3 MB de 1,2 GB — 45 MB/s, quedan 20 s" while
// under way, its size once finished; empty when there is nothing to tell.
std::string progress_text(const DownloadRow& row);

// "descargando", "en pausa", "reintentando", "completada", "verificada", "no verificada",
// "fallida: <why>".
std::string state_text(const DownloadRow& row);

// The button's label: "Pausar", "Reanudar", "Cancelar", "Reintentar", "Mostrar en la
// carpeta", "Abrir".
std::string action_label(DownloadAction action);

// Why a download failed, as a phrase ("se perdió la conexión con el servidor").
std::string failure_reason(shell::DownloadFailure failure);

}  // namespace tarvo::downloads
