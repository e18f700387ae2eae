/*
 * Calls the operations of TDtmGnLibre one after another, on dates, stopwatches, rounding, text and
 * file names, and compares each with a value worked out beforehand. Where two operations are close
 * relatives, both get the same input and must answer differently. Format settings, clock and root
 * folder are replaced first, so the results do not depend on the machine. A second test draws file
 * names on two threads at once.
 */
#include <velora/gnlibre/tdtm_gnlibre.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <velora/platform/clock.h>
#include <velora/platform/format_settings.h>
#include "tests/support/scoped_env.h"
#include "tests/support/temp_folder.h"

namespace velora {
namespace {

// The module answers through each subsystem with the operation of the same name; one case per
// operation, chosen so that a neighbour answering in its place would give another result.
TEST(TDtmGnLibre, EachOperationReachesItsSubsystem) {
  // Expected texts such as "34.5" and "05/03/2024" depend on the separators, so these are fixed
  // before the first call.
  const TScopedFormatSettings locale(TFormatSettings::Invariant());
  const TDtmGnLibre lib;
  const TDateTime fecha = EncodeDate(2023, 2, 28);
  const TDateTime otra = EncodeDate(2024, 2, 28);

  // 1900 is divisible by 4 but, as a century not divisible by 400, is no leap year.
  EXPECT_FALSE(lib.EsBisiesto(1900));
  EXPECT_EQ(lib.Year(fecha), 2023);
  EXPECT_EQ(lib.Month(fecha), 2);
  EXPECT_EQ(lib.Day(fecha), 28);
  EXPECT_EQ(lib.EneroPrimero(fecha), EncodeDate(2023, 1, 1));
  EXPECT_EQ(lib.DiciembreUltimo(fecha), EncodeDate(2023, 12, 31));
  EXPECT_EQ(lib.PrimerDiaDelMes(fecha), EncodeDate(2023, 2, 1));
  EXPECT_EQ(lib.UltimoDiaDelMes(EncodeDate(2024, 2, 3)), EncodeDate(2024, 2, 29));
  // Both calls work on the same variables, so their order counts: the first must leave 28 as it
  // is, the second raises it to 30.
  uint16_t y = 2023, m = 2, d = 28;
  lib.ValidarLimFecCalComInic(y, m, d);
  EXPECT_EQ(d, 28);
  lib.ValidarLimFecCalCom(y, m, d);
  EXPECT_EQ(d, 30);
  EXPECT_EQ(lib.EncodeDateC(2024, 13, 5), EncodeDate(2025, 1, 5));
  // Five days from 29 January give 34. The calendar month takes off 31 and leaves 3 February; the
  // commercial month of 30 days leaves 4 February.
  EXPECT_EQ(lib.SumaAFecha(5, U'D', EncodeDate(2024, 1, 29), false), EncodeDate(2024, 2, 3));
  EXPECT_EQ(lib.SumaAFechaComerc(5, U'D', EncodeDate(2024, 1, 29), false, U'C'),
            EncodeDate(2024, 2, 4));
  // Twelve months of 30 days make 360, while the other operation answers 362 for the same dates.
  EXPECT_EQ(lib.DiasEntre(fecha, otra, "C"), 360);
  EXPECT_EQ(lib.DiasEntreConsol(fecha, otra, "C"), 362);

  {
    double now = 45356.5;
    // The clock reads now by reference, so raising it moves time on. Stopwatch 1 starts at 45356.5
    // and stopwatch 2 a quarter day later, hence 0.5 and 0.25 at the end. These fractions are
    // exact in binary and can be compared with ==.
    const TScopedClock clock([&now] { return TDateTime(now); });
    TDtmGnLibre stopwatches;
    EXPECT_EQ(stopwatches.Cronometro(1, U'I'), TDateTime(45356.5));
    now += 0.25;
    stopwatches.IniciarCronometro(2);
    now += 0.25;
    EXPECT_EQ(stopwatches.Cronometro(1, U'R'), TDateTime(0.5));
    EXPECT_EQ(stopwatches.GetTiempoCronometro(2), TDateTime(0.25));
  }
  EXPECT_EQ(lib.SumaATiempo(90, U'm', EncodeTime(10, 15, 0, 0)), EncodeTime(11, 45, 0, 0));
  // 0.0625 of a day is 1.5 hours.
  EXPECT_EQ(lib.TimeEllapsed(TDateTime(0.5), TDateTime(0.5625)), "0D:1H:30M:0S.");

  {
    const testing::TTempFolder root("velora-lib");
    root.Write("Version/Textos.ini", "[FormatoFechaServidor]\nFormato=yyyymmdd\n");
    const testing::TScopedEnv env("VELORA_ROOT", root.Path().c_str());
    EXPECT_EQ(lib.FechaServidor(EncodeDate(2024, 3, 5)), "20240305");
  }
  EXPECT_EQ(lib.FormatearFecha(EncodeDate(2024, 3, 5), "DD/MM/YYYY"), "05/03/2024");
  EXPECT_TRUE(lib.EsFecha(Variant(100)));
  EXPECT_EQ(lib.NombreMes(9, U'C'), "SEPTIEMBRE");

  EXPECT_EQ(lib.RedondearValor(250, 100, TTipoRedondeo::trPorAbajo), 200);
  EXPECT_EQ(lib.RedondearFloat(150, 2), 200);
  // Plain rounding to two decimals would give 12.34.
  EXPECT_DOUBLE_EQ(static_cast<double>(lib.RedondearVenez(12.3449L)), 12.35);
  // A half goes away from zero; rounding to even would give -2.
  EXPECT_EQ(lib.FormatearFloat("0", -2.5L), -3);

  EXPECT_FALSE(lib.EsNumero(Variant::Null()));
  EXPECT_EQ(lib.FormatFloatDef("0", Variant::Null(), 7), "7");
  EXPECT_EQ(lib.FStFormatearFlotante(34.5L), "34.5");
  EXPECT_EQ(lib.CorregirLongitud(5, "12", U'D', U'0', U'I'), "12000");
  EXPECT_EQ(lib.FormatearNumero(3.05L, ",", 2), "3,05");
  // Leading and doubled blanks produce no empty words.
  EXPECT_EQ(lib.SepararPalabras(" uno  dos"), (TArrayPalabras{"uno", "dos"}));
  const TArrayVar range = lib.IntersecRangNum(1, 10, 5, 20);
  EXPECT_TRUE(range[0] == Variant(5));
  EXPECT_TRUE(range[1] == Variant(10));

  EXPECT_FALSE(lib.ArchivoenUso("/no/existe/nomina.txt"));
  EXPECT_EQ(lib.GenerarSecuenciaArchivo("/no/existe/nomina.txt", false),
            "/no/existe/nomina_001.txt");
  std::string chosen;
  lib.GenerarSecuenciaArchivo("/no/existe/Errores", "txt", chosen);
  // The digits vary, so only the length is checked: three digits and ".txt".
  EXPECT_EQ(chosen.size(), std::string("/no/existe/Errores000.txt").size());
}

// Two modules on two threads draw random file names at the same time; each thread has its own
// generator, so neither disturbs the other (ThreadSanitizer runs this too).
TEST(TDtmGnLibre, RandomFileNamesFromSeveralThreads) {
  const velora::testing::TTempFolder folder("velora-gnlibre");
  std::vector<std::string> names[2];
  std::vector<std::thread> threads;
  // Each thread fills its own vector, so no lock is needed, and the vectors are read after both
  // joins.
  for (auto& drawn : names) {
    threads.emplace_back([&folder, &drawn] {
      const TDtmGnLibre lib;
      for (int i = 0; i < 500; ++i) {
        std::string chosen;
        lib.GenerarSecuenciaArchivo((folder.Path() / "Errores").string(), "txt", chosen);
        drawn.push_back(chosen);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (const auto& drawn : names) {
    ASSERT_EQ(drawn.size(), 500u);
    for (const std::string& name : drawn) {
      const std::string suffix = name.substr((folder.Path() / "Errores").string().size());
      // Stops here on a wrong length, since substr(3) would throw on a suffix shorter than three
      // characters. A valid one is "0", two more characters and ".txt".
      ASSERT_EQ(suffix.size(), 7u) << name;
      EXPECT_EQ(suffix.substr(0, 1), "0") << name;
      EXPECT_EQ(suffix.substr(3), ".txt") << name;
    }
  }
}

}  // namespace
}  // namespace velora
