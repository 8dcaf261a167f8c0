/*
 * Pins the exact Spanish wording for sizes, speeds, time left, row states, progress, actions and
 * failures. The number formats are checked alone first, mostly at the values where rounding
 * changes the unit or the decimals; the table of rows then checks how progress_text joins them for
 * each state. Whole strings are compared, so a changed comma, space or plural fails.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>

#include "downloads/download_text.hpp"

namespace tarvo::downloads {
namespace {

TEST(DownloadText, SizesInPowersOfThousandWithADecimalComma) {
  // 99,960 is 99.96 kB, which one decimal would round to 100,0, so the decimal goes. UINT64_MAX is
  // about 18,446.7 PB and rounds to 18447, as there is no larger unit to move to.
  const std::pair<std::uint64_t, std::string> cases[] = {
      {0, "0 bytes"},
      {1, "1 byte"},
      {999, "999 bytes"},
      {1000, "1,0 kB"},
      {1049, "1,0 kB"},
      {1050, "1,1 kB"},  // halves round up
      {12'345'678, "12,3 MB"},
      {99'949, "99,9 kB"},
      {99'960, "100 kB"},  // no decimal once it rounds to 100
      {123'456'789, "123 MB"},
      {999'499, "999 kB"},
      {999'600, "1,0 MB"},  // rounds into the next unit, never "1000 kB"
      {1'234'567'890, "1,2 GB"},
      {5'000'000'000, "5,0 GB"},
      {2'500'000'000'000, "2,5 TB"},
      {UINT64_MAX, "18447 PB"},  // the largest unit takes whatever is left
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(size_text(bytes), text) << bytes;
}

TEST(DownloadText, SpeedsWithADecimalOnlyUnderTen) {
  // 9,960,000 is 9.96 MB, which rounds to 10 and so loses its decimal; a size would keep one up to
  // 100. Likewise 999.6 rounds to 1000 bytes and moves on to 1,0 kB/s. A negative speed counts as
  // zero.
  const std::pair<double, std::string> cases[] = {
      {0, "0 bytes/s"},       {-5, "0 bytes/s"},       {1, "1 byte/s"},
      {800.4, "800 bytes/s"}, {999.6, "1,0 kB/s"},     {4'540'000, "4,5 MB/s"},
      {9'960'000, "10 MB/s"}, {45'300'000, "45 MB/s"}, {999'700'000, "1,0 GB/s"},
  };
  for (const auto& [speed, text] : cases) EXPECT_EQ(speed_text(speed), text) << speed;
}

TEST(DownloadText, TimeLeftRoundedUpInTheLargestUnitThatFits) {
  // Rounding up can carry into the next unit: 3541 s is just over 59 minutes, so 60, shown as 1 h,
  // and 3601 s becomes 61 minutes, 1 h 1 min. The verb is singular only for a lone 1.
  const std::pair<double, std::string> cases[] = {
      {0, "quedan 0 s"},     {0.2, "queda 1 s"},         {1, "queda 1 s"},
      {19.1, "quedan 20 s"}, {59, "quedan 59 s"},        {60, "queda 1 min"},
      {61, "quedan 2 min"},  {3540, "quedan 59 min"},    {3541, "queda 1 h"},
      {3600, "queda 1 h"},   {3601, "quedan 1 h 1 min"}, {3900, "quedan 1 h 5 min"},
      {7200, "quedan 2 h"},  {-3, "quedan 0 s"},
  };
  for (const auto& [seconds, text] : cases) EXPECT_EQ(time_left_text(seconds), text) << seconds;
}

DownloadRow row(DownloadState state, std::uint64_t received, std::optional<std::uint64_t> total,
                double speed = 0, std::string why = "") {
  DownloadRow r;
  r.state = state;
  r.received = received;
  r.total = total;
  r.speed = speed;
  r.failure_reason = std::move(why);
  return r;
}

TEST(DownloadText, EachRowSaysItsStateAndProgress) {
  using enum DownloadState;
  // In the first row 1,187,700,000 bytes are left at 45,000,000 a second: 26.4 s, rounded up to
  // 27. Without a speed, both it and the time left are omitted. Finished rows give only the size
  // received, and failed ones no progress, even with bytes received.
  const struct {
    DownloadRow row;
    std::string state, progress;
  } cases[] = {
      {row(kDownloading, 12'300'000, 1'200'000'000, 45'000'000), "descargando",
       "12,3 MB de 1,2 GB — 45 MB/s, quedan 27 s"},
      {row(kDownloading, 12'300'000, std::nullopt, 45'000'000), "descargando",
       "12,3 MB — 45 MB/s"},  // no total: no time left
      {row(kDownloading, 0, 2'000'000), "descargando", "0 bytes de 2,0 MB"},  // no speed yet
      {row(kPaused, 500'000, 2'000'000, 0), "en pausa", "500 kB de 2,0 MB"},
      {row(kRetrying, 500'000, 2'000'000, 0), "reintentando", "500 kB de 2,0 MB"},
      {row(kCompleted, 2'000'000, 2'000'000), "completada", "2,0 MB"},
      {row(kVerified, 2'000'000, std::nullopt), "verificada", "2,0 MB"},
      {row(kUnverified, 2'000'000, 2'000'000), "no verificada", "2,0 MB"},
      {row(kFailed, 10, 2'000'000, 0, "no queda espacio en el disco"),
       "fallida: no queda espacio en el disco", ""},
      {row(kFailed, 0, std::nullopt), "fallida", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(state_text(c.row), c.state);
    EXPECT_EQ(progress_text(c.row), c.progress) << c.state;
  }
}

TEST(DownloadText, ActionsAndFailuresInSpanish) {
  using enum DownloadAction;
  const std::pair<DownloadAction, std::string> labels[] = {{kPause, "Pausar"},
                                                           {kResume, "Reanudar"},
                                                           {kCancel, "Cancelar"},
                                                           {kRetry, "Reintentar"},
                                                           {kShow, "Mostrar en la carpeta"},
                                                           {kOpen, "Abrir"}};
  for (const auto& [action, label] : labels) EXPECT_EQ(action_label(action), label);
  // Reasons have no capital or full stop because they are placed inside other text, as after
  // "fallida: " in a row's state.
  EXPECT_EQ(failure_reason(shell::DownloadFailure::kConnection),
            "se perdió la conexión con el servidor");
  EXPECT_EQ(failure_reason(shell::DownloadFailure::kCertificate),
            "el certificado del servidor no es de confianza");
  // kNone names no cause, yet gives a general phrase and not an empty string.
  EXPECT_EQ(failure_reason(shell::DownloadFailure::kNone), "no se pudo completar");
}

}  // namespace
}  // namespace tarvo::downloads
