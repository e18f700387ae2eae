#pragma once
// The PostgreSQL driver ("PG"), over libpq. Connection: ConnInfo (a libpq conninfo) with
// Server ("host" or "host:port"), Database, UserName and Password overriding its parts; a
// password may also come from PGPASSFILE. Statements are prepared (PQprepare) and run with
// text-format values and explicit types: ftSmallint int2, ftInteger int4, ftLargeint int8,
// ftFloat float8, ftCurrency/ftBCD numeric, texts text, ftDate date, ftTime time, date-times
// timestamp, ftBoolean bool; a null of no stated type goes as unknown (the server infers it).
//
// Reading: int2 -> ftSmallint, int4 -> ftInteger, int8 -> ftLargeint, float4/float8 -> ftFloat,
// numeric -> ftFMTBcd (TCurrency when it has at most 4 decimals and fits, else double),
// text/varchar/bpchar/name -> ftWideString, timestamp/timestamptz -> ftTimeStamp (TDateTime,
// timestamptz in the session time zone), date -> ftDate, time -> ftTime, bool -> ftBoolean,
// bytea -> ftBlob; other types come as their text.
// Failures raise ESqlError with the SQLSTATE and the server's message (never the password).

#include <memory>

#include <velora/data/sdriver.h>

namespace velora {

std::unique_ptr<TDriverConnection> ConnectPostgres(const TDatabaseSettings& pSettings);

}  // namespace velora
