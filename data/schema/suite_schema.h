#pragma once
// The suite's tables, created for the dialect of a connection's driver ("SQLITE" or "PG",
// without regard to case): the employees and contracts (BI_EMPLE, NM_CONTR), the process
// registry (GN_RGPRO), the error log and program master (GN_DLOGE, GN_LOGPR, GN_PROGR), the flag
// log (GN_DLOGF), the sequence counters (GN_CORMT), countries and political divisions (GN_PAISE,
// GN_DIVIP) and the companies (GN_EMPRE).
//   SDatabase db(settings);
//   CreateSuiteSchema(db);             // again on the same database: nothing changes
//   InsertProgram(db, "VNmPidun", "Proceso de Integracion por Demanda Dunar");
//
// GN_DLOGE.RMT_ERRO is numbered by the database (SQLite: the row id, never reused; PostgreSQL:
// an identity column); a writer may still give it a value. GN_CORMT holds one counter per
// company and table name in upper case (a unique key on COD_EMPR, UPPER(NOM_TABL)).

#include <string_view>

#include <velora/platform/api.h>

namespace velora {

class SDatabase;

// Creates every table and index that is missing (CREATE ... IF NOT EXISTS), in one transaction
// of its own unless the caller holds one. Another driver raises Exception "Error al crear las
// tablas de la suite: el controlador 'X' no es compatible (se admiten SQLITE y PG)".
VELORA_API void CreateSuiteSchema(SDatabase& pDatabase);

// Adds a program to the program master GN_PROGR (the code as the master spells it, the name).
// A code already there raises the database's key violation.
VELORA_API void InsertProgram(SDatabase& pDatabase, std::string_view pStCodProg,
                              std::string_view pStNomProg);

}  // namespace velora
