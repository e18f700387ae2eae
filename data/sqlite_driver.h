#pragma once
// The SQLite driver ("SQLITE"). Database is a file path (created when missing, unless
// CreateDatabase is off: then a missing file is an error naming it) or ":memory:".
// Every connection runs with WAL journal mode, the settings' busy timeout (BusyTimeoutMs) and
// synchronous level (Synchronous, FULL by default) and foreign keys on, and has
// the functions the suite's statements use that SQLite lacks: CHR(n) (the character of code
// point n), GETDATE() and NOW() (the local date and time of the process clock, as text).
//
// Values: integers, doubles and texts are stored as such, Booleans as 0/1, dates as ISO-8601
// text "YYYY-MM-DD HH:MM:SS.mmm" (ftDate: "YYYY-MM-DD"). Reading, a column's declared type
// decides: DATE -> ftDate, DATETIME -> ftDateTime, TIMESTAMP -> ftTimeStamp (ISO texts read back
// as TDateTime; anything else stored there comes back as stored), SMALLINT -> ftSmallint,
// INT/INTEGER -> ftInteger, BIGINT -> ftLargeint, BOOL/BOOLEAN -> ftBoolean, REAL/FLOAT/DOUBLE
// -> ftFloat, NUMERIC/DECIMAL -> ftFMTBcd, CHAR/VARCHAR/TEXT/CLOB -> ftWideString, BLOB ->
// ftBlob; a column without declared type takes the type of its first non-null value.
// Failures carry the extended result code, and for key violations and locks the SQLSTATE of the
// PostgreSQL error of the same meaning ("23505" unique key, "55P03" database locked).
// ReadOnly opens the file read-only under an authorizer that lets statements read (except the
// settings' HiddenTables) and nothing else; InterruptAfterMs interrupts a statement that runs
// longer. Transactions start with BEGIN IMMEDIATE (BEGIN when read-only), so a writer waits for the
// lock (up to the busy timeout) instead of failing later when its first write would need it.

#include <velora/data/sdriver.h>

#include <memory>

namespace velora {

std::unique_ptr<TDriverConnection> ConnectSqlite(const TDatabaseSettings& pSettings);

}  // namespace velora
