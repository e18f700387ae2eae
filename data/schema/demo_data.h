#pragma once
// A demonstration database for the suite: companies (GN_EMPRE) with a report logo, employees
// (BI_EMPLE) and their contracts (NM_CONTR), the program master (GN_PROGR, with "VNmPidun"),
// countries (GN_PAISE) and one country's political division (GN_DIVIP: departments,
// municipalities, localities), all drawn from a seeded generator: the same size and seed give
// the same rows on every driver.
//   SDatabase db(settings);
//   FillDemoData(db, TDemoDataSize{}, [](std::string_view t, int64_t n) { ... });
//
// The tables are created when missing (CreateSuiteSchema). A database that already holds rows
// in any of the filled tables is refused, so a second run never mixes two sets of demo data.

#include <cstdint>
#include <functional>
#include <string_view>

#include <velora/platform/api.h>

namespace velora {

class SDatabase;

// How much to generate. The defaults make a database of realistic size: three companies, some
// thousands of employees, and a country of 33 departments, about 1,100 municipalities and
// 30,000 localities.
struct TDemoDataSize {
  int InCompanies = 3;     // 1 to 6
  int InEmployees = 4000;  // over all companies; each has a current contract, some an older one
  int InDepartments = 33;  // 1 to 33
  int InMunicipalities = 1100;  // at least one per department, at most 999 per department
  int InLocalities = 30000;     // spread over the municipalities
  uint64_t Seed = 20240305;
};

// Called once per table when its rows are stored: the table and the number of rows.
using TDemoProgress = std::function<void(std::string_view pStTable, int64_t pInRows)>;

// Fills the demo tables in one transaction (inside the caller's, when one is open). Raises
// Exception "Error al llenar la base de demostración: ..." for a size out of range or when a
// table already has rows (nothing is written then); database failures propagate and leave
// nothing behind.
VELORA_API void FillDemoData(SDatabase& pDatabase, const TDemoDataSize& pSize = {},
                             const TDemoProgress& pProgress = {});

}  // namespace velora
