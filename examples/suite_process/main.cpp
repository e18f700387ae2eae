// A suite process on the general library: it takes a log number, opens the error log of
// program VNmPidun for company 1, counts the company's employees and records that in the log.
//   VELORA_DB_DRIVER=SQLITE VELORA_DB_DATABASE=/tmp/velora-demo.db ./suite_process
#include <velora/gnlibre.h>

#include <cstdint>
#include <iostream>
#include <string>

int main() {
  try {
    velora::TDtmGnLibre lib;  // DBGnLibre connects where the installation settings say
    velora::SDatabase& db = lib.DBGnLibre();
    const velora::TDateTime start = velora::Now();
    const int32_t logNumber =
        lib.GenerarRMT(velora::Variant::ArrayOf({int16_t{1}, "GN_LOGPR", "RMT_LOGP"}));
    lib.InicLog("VNmPidun", 1, logNumber, db, "ADMIN", velora::DateOf(start), "", 0);

    velora::SQuery query(&db);
    query.SQL().Add("SELECT COUNT(*) AS N FROM BI_EMPLE WHERE COD_EMPR = :COD_EMPR");
    query.ParamByName("COD_EMPR").SetAsSmallInt(1);
    query.Open();
    const int32_t employees = query.FieldByName("N").AsInteger();
    lib.GrabarLog(velora::Variant(1), "Empleados de la empresa 1: " + std::to_string(employees));

    velora::TDateTime end;
    lib.CerrarLog(start, end);
    std::cout << "Log " << logNumber << " del " << velora::FormatDateTime("dd/mm/yyyy", start)
              << ": " << employees << " empleados, " << lib.TimeEllapsed(start, end) << "\n";
    return employees > 0 ? 0 : 1;
  } catch (const velora::ESqlError& e) {  // the database's own failure, with its SQLSTATE
    std::cerr << "SQL " << e.SqlState() << ": " << e.what() << "\n";
  } catch (const velora::Exception& e) {
    std::cerr << e.what() << "\n";
  }
  return 1;
}
