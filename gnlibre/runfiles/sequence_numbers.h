#pragma once
// Per-company sequence numbers kept in the counter table GN_CORMT (COD_EMPR, NOM_TABL upper
// case, RMT_MAXI the last number handed out). Each number is the larger of the stored counter
// and the numbered column's maximum for the company, plus one, so neither rows written without
// the generator nor deleted rows lead to a number handed out twice.
//   GenerarRMT(db, Variant::ArrayOf({int16_t(1), "GN_DLOGF", "RMT_FLAG"}))  -> 42

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velora {
class SDatabase;
class Variant;
}  // namespace velora

namespace velora::runfiles {

// A sequence request read from its three items: company, table, column.
struct TSequenceRequest {
  int16_t SmCodigoEmpresa = 0;
  std::string StTabla;
  std::string StColumna;
};

// Items 0 to 2 of the request. Item 0 is taken as an integer and narrowed to 16 bits (70000
// gives 4464). A missing item raises EVariantIndexError, an item 0 that is no integer
// EVariantTypeCastError, a table or column that is no plain SQL name an Exception
// "Error GenerarRMT: ..." - the names go into a statement text, so nothing else is let through.
TSequenceRequest ReadSequenceRequest(const Variant& pDataIn);

// The number after counter pCounter (none: no counter yet) and table maximum pInMaximo:
// pInMaximo + 1 when the counter is missing or behind, else the counter + 1. ERangeError
// when that passes the 32-bit range.
int32_t NextSequenceNumber(std::optional<int32_t> pCounter, int32_t pInMaximo);

// The four statements of the generator for a connection's driver. "MSSQL", "ORA" and any other
// name get the suite's texts; "SQLITE" runs them as they are; "PG" locks the counter row
// (FOR UPDATE) and lets a concurrent first insert pass (ON CONFLICT DO NOTHING).
struct TSequenceStatements {
  std::string CounterSelect;  // RMT_MAXI; :P_COD_EMPR, :P_NOM_TABL
  std::string MaxSelect;      // SECUENCIAL; :P_COD_EMPR
  std::string CounterInsert;  // :P_COD_EMPR, :P_NOM_TABL, :P_RMT_MAXI
  std::string CounterUpdate;  // :P_RMT_MAXI, :P_COD_EMPR, :P_NOM_TABL
};
TSequenceStatements SequenceStatements(std::string_view pStDriverName,
                                       const TSequenceRequest& pRequest);

// Hands out the next number of the request's column for its company, on pDatabase. Reading the
// counter, reading the maximum and storing the new number are one unit against other
// connections: a transaction of its own (SQLite BEGIN IMMEDIATE; PostgreSQL read committed with
// the counter row locked; SQL Server and Oracle serializable), or a savepoint when the caller
// already holds a transaction there, which is then neither committed nor rolled back. Lock
// waits, deadlocks and serialization failures are retried a bounded number of times; other
// database errors propagate and leave the counter as it was.
int32_t GenerarRMT(SDatabase& pDatabase, const Variant& pDataIn);

}  // namespace velora::runfiles
