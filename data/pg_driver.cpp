#include <velora/data/pg_driver.h>

#include <libpq-fe.h>
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <optional>

#include <velora/data/iso_datetime.h>
#include <velora/data/sdatabase.h>

namespace velora {

namespace {

// Type OIDs of the built-in types (pg_type.dat).
enum : Oid {
  kOidBool = 16,
  kOidBytea = 17,
  kOidChar = 18,
  kOidName = 19,
  kOidInt8 = 20,
  kOidInt2 = 21,
  kOidInt4 = 23,
  kOidText = 25,
  kOidOid = 26,
  kOidFloat4 = 700,
  kOidFloat8 = 701,
  kOidUnknown = 705,
  kOidBpchar = 1042,
  kOidVarchar = 1043,
  kOidDate = 1082,
  kOidTime = 1083,
  kOidTimestamp = 1114,
  kOidTimestampTz = 1184,
  kOidNumeric = 1700,
};

struct TConnCloser {
  void operator()(PGconn* pConn) const noexcept { PQfinish(pConn); }
};
struct TResultClearer {
  void operator()(PGresult* pResult) const noexcept { PQclear(pResult); }
};
using TConnHandle = std::unique_ptr<PGconn, TConnCloser>;
using TResultHandle = std::unique_ptr<PGresult, TResultClearer>;

// The server's words for a failed result: primary message, detail, SQLSTATE.
// SQLSTATE connection_failure: the session is gone.
constexpr const char* kConnectionFailure = "08006";

[[noreturn]] void RaiseResult(PGconn* pConn, const PGresult* pResult, const std::string& pStStep,
                              const char* pStFallbackState = "") {
  std::string message;
  std::string sqlState;
  if (pResult != nullptr) {
    if (const char* primary = PQresultErrorField(pResult, PG_DIAG_MESSAGE_PRIMARY))
      message = primary;
    if (const char* detail = PQresultErrorField(pResult, PG_DIAG_MESSAGE_DETAIL)) {
      message += std::string(" (") + detail + ")";
    }
    if (const char* state = PQresultErrorField(pResult, PG_DIAG_SQLSTATE)) sqlState = state;
  }
  if (message.empty()) {
    message = PQerrorMessage(pConn);
    while (!message.empty() && (message.back() == '\n' || message.back() == ' '))
      message.pop_back();
  }
  if (sqlState.empty()) sqlState = pStFallbackState;
  std::string text = pStStep + ": " + message;
  if (!sqlState.empty()) text += " [SQLSTATE " + sqlState + "]";
  throw ESqlError(text, 0, sqlState);
}

bool Succeeded(const PGresult* pResult) noexcept {
  const ExecStatusType status = PQresultStatus(pResult);
  return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
}

Oid OidOf(TDataType pType) {
  switch (pType) {
    case ftShortint:
    case ftByte:
    case ftSmallint: return kOidInt2;
    case ftWord:
    case ftInteger:
    case ftAutoInc: return kOidInt4;
    case ftLongWord:
    case ftLargeint: return kOidInt8;
    case ftSingle: return kOidFloat4;
    case ftFloat:
    case ftExtended: return kOidFloat8;
    case ftCurrency:
    case ftBCD:
    case ftFMTBcd: return kOidNumeric;
    case ftString:
    case ftFixedChar:
    case ftWideString:
    case ftFixedWideChar:
    case ftMemo:
    case ftWideMemo: return kOidText;
    case ftBoolean: return kOidBool;
    case ftDate: return kOidDate;
    case ftTime: return kOidTime;
    case ftDateTime:
    case ftTimeStamp: return kOidTimestamp;
    case ftBlob: return kOidBytea;
    case ftUnknown:
    case ftGuid:
    case ftVariant: break;
  }
  return 0;  // the server infers the type
}

std::string DoubleText(double pValue) {
  if (std::isnan(pValue)) return "NaN";
  if (std::isinf(pValue)) return pValue > 0 ? "Infinity" : "-Infinity";
  char buffer[32];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, pValue).ptr;
  return std::string(buffer, end);
}

std::string HexBytes(const std::string& pBytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text = "\\x";
  for (const unsigned char byte : pBytes) {
    text += kDigits[byte >> 4];
    text += kDigits[byte & 15];
  }
  return text;
}

// The text form of a value for its parameter type.
std::string ParamText(const TDriverParam& pParam) {
  const Variant& value = pParam.Value;
  switch (value.Type()) {
    case TVarType::Boolean: return value.AsBoolean() ? "true" : "false";
    case TVarType::Single:
    case TVarType::Double: return DoubleText(value.AsDouble());
    case TVarType::Currency: return CurrencyToText(value.AsCurrency());
    case TVarType::Date:
      return FormatIsoDateTime(value.AsDateTime(), pParam.DataType == ftDate ? TIsoForm::Date
                                                   : pParam.DataType == ftTime
                                                       ? TIsoForm::Time
                                                       : TIsoForm::DateTime);
    case TVarType::String:
      return pParam.DataType == ftBlob ? HexBytes(value.AsString()) : value.AsString();
    case TVarType::Array:
      throw ESqlError("Error al asignar el parámetro: un arreglo no puede ir como parámetro");
    default: return std::to_string(value.AsInt64());
  }
}

TDataType TypeOfOid(Oid pOid) {
  switch (pOid) {
    case kOidInt2: return ftSmallint;
    case kOidInt4: return ftInteger;
    case kOidInt8:
    case kOidOid: return ftLargeint;
    case kOidFloat4:
    case kOidFloat8: return ftFloat;
    case kOidNumeric: return ftFMTBcd;
    case kOidText:
    case kOidVarchar:
    case kOidBpchar:
    case kOidName:
    case kOidChar:
    case kOidUnknown: return ftWideString;
    case kOidTimestamp:
    case kOidTimestampTz: return ftTimeStamp;
    case kOidDate: return ftDate;
    case kOidTime: return ftTime;
    case kOidBool: return ftBoolean;
    case kOidBytea: return ftBlob;
    default: return ftString;
  }
}

std::optional<double> ParseDouble(std::string_view pStText) {
  if (pStText == "NaN") return std::nan("");
  if (pStText == "Infinity") return HUGE_VAL;
  if (pStText == "-Infinity") return -HUGE_VAL;
  double value = 0.0;
  const auto [end, ec] = std::from_chars(pStText.data(), pStText.data() + pStText.size(), value);
  if (ec != std::errc() || end != pStText.data() + pStText.size()) return std::nullopt;
  return value;
}

// A numeric text as an exact currency when it has at most four decimals and fits, else double.
Variant NumericValue(std::string_view pStText) {
  const std::size_t dot = pStText.find('.');
  const std::string_view whole = pStText.substr(0, dot);
  const std::string_view fraction =
      dot == std::string_view::npos ? std::string_view() : pStText.substr(dot + 1);
  int64_t units = 0;
  const auto [end, ec] = std::from_chars(whole.data(), whole.data() + whole.size(), units);
  bool exact = ec == std::errc() && end == whole.data() + whole.size() && fraction.size() <= 4 &&
               units > INT64_MIN / 10000 && units < INT64_MAX / 10000;
  int64_t scaledFraction = 0;
  for (std::size_t i = 0; exact && i < 4; ++i) {
    const char digit = i < fraction.size() ? fraction[i] : '0';
    exact = digit >= '0' && digit <= '9';
    scaledFraction = scaledFraction * 10 + (digit - '0');
  }
  if (exact) {
    const bool negative = !whole.empty() && whole[0] == '-';
    return Variant(TCurrency{units * 10000 + (negative ? -scaledFraction : scaledFraction)});
  }
  if (const auto value = ParseDouble(pStText)) return Variant(*value);
  return Variant(std::string(pStText));
}

std::string UnHex(std::string_view pStText) {
  const auto nibble = [](char pCh) -> int {
    if (pCh >= '0' && pCh <= '9') return pCh - '0';
    if (pCh >= 'a' && pCh <= 'f') return pCh - 'a' + 10;
    if (pCh >= 'A' && pCh <= 'F') return pCh - 'A' + 10;
    return 0;
  };
  std::string bytes;
  for (std::size_t i = 2; i + 1 < pStText.size(); i += 2) {
    bytes += static_cast<char>(nibble(pStText[i]) * 16 + nibble(pStText[i + 1]));
  }
  return bytes;
}

Variant ReadValue(std::string_view pStText, Oid pOid) {
  switch (pOid) {
    case kOidInt2: {
      int16_t value = 0;
      std::from_chars(pStText.data(), pStText.data() + pStText.size(), value);
      return Variant(value);
    }
    case kOidInt4: {
      int32_t value = 0;
      std::from_chars(pStText.data(), pStText.data() + pStText.size(), value);
      return Variant(value);
    }
    case kOidInt8:
    case kOidOid: {
      int64_t value = 0;
      std::from_chars(pStText.data(), pStText.data() + pStText.size(), value);
      return Variant(value);
    }
    case kOidFloat4:
    case kOidFloat8:
      if (const auto value = ParseDouble(pStText)) return Variant(*value);
      break;
    case kOidNumeric: return NumericValue(pStText);
    case kOidBool: return Variant(pStText == "t");
    case kOidDate:
    case kOidTime:
    case kOidTimestamp:
    case kOidTimestampTz:
      if (const auto value = ParseIsoDateTime(pStText)) return Variant(*value);
      break;
    case kOidBytea:
      if (pStText.starts_with("\\x")) return Variant(UnHex(pStText));
      break;
    default: break;
  }
  return Variant(std::string(pStText));
}

// libpq stops at a conninfo it cannot read and quotes in its message the part it stumbled on,
// which may be the password: such a text is refused here, with a message that shows nothing of
// it after the scheme. So is a URI whose user-info holds an unencoded '@': libpq would split
// the password there and take the rest for a host name, look it up and show it in its errors.
void CheckConnInfo(std::string_view pStConnInfo) {
  std::string_view scheme;
  for (const std::string_view prefix : {"postgresql://", "postgres://"}) {
    if (pStConnInfo.starts_with(prefix)) scheme = prefix;
  }
  const std::string shown = scheme.empty() ? std::string() : " (" + std::string(scheme) + "...)";
  if (!scheme.empty()) {
    const std::string_view beforeQuery = pStConnInfo.substr(0, pStConnInfo.find('?'));
    if (std::count(beforeQuery.begin(), beforeQuery.end(), '@') > 1) {
      throw ESqlError("cadena de conexión no válida" + shown +
                      ": el usuario o la contraseña lleva '@' sin codificar (escríbalo %40)");
    }
  } else if (pStConnInfo.find('=') == std::string_view::npos) {
    return;  // a database name, as libpq takes it
  }
  char* error = nullptr;
  PQconninfoOption* options = PQconninfoParse(std::string(pStConnInfo).c_str(), &error);
  if (options == nullptr) {
    PQfreemem(error);
    throw ESqlError("cadena de conexión no válida" + shown + ": libpq no la puede leer");
  }
  PQconninfoFree(options);
}

class TPgConnection;

class TPgStatement final : public TDriverStatement {
 public:
  TPgStatement(TPgConnection& pConnection, std::string pStSql)
      : FConnection(pConnection), FSql(std::move(pStSql)) {}
  ~TPgStatement() override;
  TDriverResult Execute(const std::vector<TDriverParam>& pParams) override;
  std::unique_ptr<TDriverCursor> OpenCursor(const std::vector<TDriverParam>& pParams) override;

 private:
  TPgConnection& FConnection;
  std::string FSql;
  std::string FName;  // the server-side prepared statement, once there is one
  std::vector<Oid> FTypes;
  std::size_t FInRuns = 0;
};

class TPgConnection final : public TDriverConnection {
 public:
  explicit TPgConnection(const TDatabaseSettings& pSettings) {
    CheckConnInfo(pSettings.ConnInfo);
    std::vector<const char*> keys;
    std::vector<const char*> values;
    const auto add = [&](const char* pStKey, const std::string& pStValue) {
      if (pStValue.empty()) return;
      keys.push_back(pStKey);
      values.push_back(pStValue.c_str());
    };
    // The conninfo goes first, as an expanded dbname; the later keys override its parts.
    add("dbname", pSettings.ConnInfo);
    std::string host = pSettings.Server;
    std::string port;
    if (const auto colon = host.rfind(':');
        colon != std::string::npos && colon + 1 < host.size() &&
        host.find_first_not_of("0123456789", colon + 1) == std::string::npos) {
      port = host.substr(colon + 1);
      host.resize(colon);
    }
    add("host", host);
    add("port", port);
    add("dbname", pSettings.Database);
    add("user", pSettings.UserName);
    add("password", pSettings.Password);
    const std::string encoding = "UTF8";
    const std::string application = "velora";
    add("client_encoding", encoding);
    add("fallback_application_name", application);
    // A server that cannot be reached, or a peer that vanished from the network, ends in an
    // error instead of a wait without end (a stopped but reachable server is caught by the
    // reply deadline of Exchange instead: its system still acknowledges every packet).
    const std::string connectTimeout = std::to_string(pSettings.ConnectTimeoutSec);
    // Linux takes at most 32767 s for the idle time and the interval of the probes; a longer
    // setting would make every connect fail.
    constexpr int kMaxKeepAliveSec = 32767;
    const int keepAlive = std::min(pSettings.KeepAliveSec, kMaxKeepAliveSec);
    const int keepAliveInterval = std::max(1, keepAlive / 3);
    const std::string keepAlives = keepAlive > 0 ? "1" : "0";
    const std::string keepAliveIdle = std::to_string(keepAlive);
    const std::string keepAliveEvery = std::to_string(keepAliveInterval);
    const std::string keepAliveCount = "3";
    const std::string userTimeout = std::to_string((keepAlive + 3 * keepAliveInterval) * 1000);
    add("connect_timeout", connectTimeout);
    add("keepalives", keepAlives);
    if (keepAlive > 0) {
      add("keepalives_idle", keepAliveIdle);
      add("keepalives_interval", keepAliveEvery);
      add("keepalives_count", keepAliveCount);
      add("tcp_user_timeout", userTimeout);
    }
    keys.push_back(nullptr);
    values.push_back(nullptr);
    // Only the conninfo is read as one: a database name is a name, whatever it holds.
    FConn.reset(PQconnectdbParams(keys.data(), values.data(), pSettings.ConnInfo.empty() ? 0 : 1));
    if (!FConn) throw ESqlError("sin memoria para la conexión");
    if (PQstatus(FConn.get()) != CONNECTION_OK) {
      std::string message = PQerrorMessage(FConn.get());
      while (!message.empty() && (message.back() == '\n' || message.back() == ' '))
        message.pop_back();
      throw ESqlError(message);
    }
    PQsetNoticeProcessor(
        FConn.get(), [](void*, const char*) {}, nullptr);
    // Sending never blocks either: a statement larger than the socket's buffers waits for a
    // stopped server under the same deadline as its answer.
    if (PQsetnonblocking(FConn.get(), 1) != 0) {
      RaiseResult(FConn.get(), nullptr, "Error al configurar la conexión");
    }
    FInStatementTimeoutSec = pSettings.StatementTimeoutSec;
    // Date texts and literals in the forms this driver reads and the statement scanner expects;
    // the server cancels a statement that runs longer than the setting (or than the longest
    // timeout it takes, some 24 days).
    constexpr int64_t kMaxServerTimeoutMs = 2147483647;
    Exec(
        "SET datestyle TO 'ISO, YMD'; SET standard_conforming_strings TO on; "
        "SET statement_timeout = " +
            std::to_string(std::min(int64_t{FInStatementTimeoutSec} * 1000, kMaxServerTimeoutMs)),
        "Error al configurar la conexión");
  }

  // One exchange with the server: pSend queues the command on the connection, and its answer
  // is awaited for at most the statement timeout plus kReplyGraceSec, so that a server that
  // stopped answering cannot hold the caller forever; the connection is closed then. The first
  // failed result of the answer raises, else the last one is returned. A connection found gone
  // is lost from then on (see SessionState).
  TResultHandle Exchange(const std::function<int(PGconn*)>& pSend, const std::string& pStStep) {
    PGconn* conn = FConn.get();
    if (FBoLost || conn == nullptr) {
      throw ESqlError(pStStep + ": la conexión con el servidor se perdió", 0, kConnectionFailure);
    }
    const bool inTransaction = InTransaction();
    using TClock = std::chrono::steady_clock;
    const TClock::time_point deadline =
        TClock::now() +
        std::chrono::seconds(FInStatementTimeoutSec + TDatabaseSettings::kReplyGraceSec);
    const auto await = [&](short pEvents) {
      for (;;) {
        int waitMs = -1;
        if (FInStatementTimeoutSec > 0) {
          const auto left =
              std::chrono::duration_cast<std::chrono::milliseconds>(deadline - TClock::now());
          if (left.count() <= 0) GiveUp(inTransaction, pStStep);
          waitMs = static_cast<int>(left.count());
        }
        pollfd socket{PQsocket(conn), pEvents, 0};
        const int ready = ::poll(&socket, 1, waitMs);
        if (ready > 0) return;
        if (ready < 0 && errno != EINTR) Fail(inTransaction, nullptr, pStStep);
      }
    };
    if (PQsocket(conn) < 0 || pSend(conn) == 0) Fail(inTransaction, nullptr, pStStep);
    for (int flushed = PQflush(conn); flushed != 0; flushed = PQflush(conn)) {
      if (flushed < 0) Fail(inTransaction, nullptr, pStStep);
      await(POLLIN | POLLOUT);
      if (PQconsumeInput(conn) == 0) Fail(inTransaction, nullptr, pStStep);
    }
    TResultHandle failed;
    TResultHandle last;
    for (;;) {
      while (PQisBusy(conn) != 0) {
        await(POLLIN);
        if (PQconsumeInput(conn) == 0) break;  // PQgetResult reports the failure
      }
      TResultHandle result(PQgetResult(conn));
      if (!result) break;
      if (!Succeeded(result.get())) {
        if (!failed) failed = std::move(result);
      } else {
        last = std::move(result);
      }
      if (PQstatus(conn) == CONNECTION_BAD) break;
    }
    if (failed || !last || PQstatus(conn) == CONNECTION_BAD)
      Fail(inTransaction, failed.get(), pStStep);
    return last;
  }

  TResultHandle Exec(const std::string& pStSql, const std::string& pStStep) {
    return Exchange([&](PGconn* pConn) { return PQsendQuery(pConn, pStSql.c_str()); }, pStStep);
  }

  TSessionState SessionState() noexcept override {
    if (!FBoLost && FConn) {
      // Whatever the server sent while the session was idle: a termination notice and the end
      // of the stream after a restart or pg_terminate_backend.
      PGconn* conn = FConn.get();
      const bool inTransaction = InTransaction();
      pollfd socket{PQsocket(conn), POLLIN, 0};
      for (int reads = 0; reads < 16 && socket.fd >= 0 && PQstatus(conn) == CONNECTION_OK &&
                          ::poll(&socket, 1, 0) > 0;
           ++reads) {
        if (PQconsumeInput(conn) == 0) break;
      }
      if (PQsocket(conn) < 0 || PQstatus(conn) == CONNECTION_BAD) NoteLoss(inTransaction);
    }
    if (!FBoLost) return TSessionState::Open;
    return FBoLostInTransaction ? TSessionState::LostInTransaction : TSessionState::Lost;
  }
  std::string NewStatementName() { return "velora_" + std::to_string(++FInStatements); }

  // Drops a server-side statement now, or after the failed transaction has ended.
  void Deallocate(const std::string& pStName) noexcept {
    FPendingDeallocate.push_back(pStName);
    FlushDeallocate();
  }
  void FlushDeallocate() noexcept {
    if (FBoLost) {
      FPendingDeallocate.clear();  // the session took its statements with it
      return;
    }
    if (PQtransactionStatus(FConn.get()) == PQTRANS_INERROR) return;
    for (const std::string& name : FPendingDeallocate) {
      try {
        Exec("DEALLOCATE " + name, "Error al liberar la sentencia");
      } catch (...) {
        // A statement left on the server goes with the session.
      }
    }
    FPendingDeallocate.clear();
  }

  std::string Placeholder(std::size_t pIndex) const override {
    return "$" + std::to_string(pIndex);
  }

  std::unique_ptr<TDriverStatement> Prepare(const std::string& pStSql, std::size_t) override {
    return std::make_unique<TPgStatement>(*this, pStSql);
  }

  void StartTransaction(int pIsolationLevel) override {
    std::string begin = "BEGIN";
    switch (pIsolationLevel) {
      case xiDirtyRead: begin += " ISOLATION LEVEL READ UNCOMMITTED"; break;
      case xiReadCommitted: begin += " ISOLATION LEVEL READ COMMITTED"; break;
      case xiRepeatableRead:
      case xiSnapshot: begin += " ISOLATION LEVEL REPEATABLE READ"; break;
      case xiSerializable: begin += " ISOLATION LEVEL SERIALIZABLE"; break;
      default: break;
    }
    Exec(begin, "Error al iniciar la transacción");
  }

  void Commit() override {
    // COMMIT of a failed transaction answers success and rolls back: say so instead.
    if (PQtransactionStatus(FConn.get()) == PQTRANS_INERROR) {
      Rollback();
      throw ESqlError(
          "Error al confirmar la transacción: una sentencia falló dentro de ella; "
          "la transacción se deshizo");
    }
    const TResultHandle result = Exec("COMMIT", "Error al confirmar la transacción");
    if (std::strcmp(PQcmdStatus(result.get()), "ROLLBACK") == 0) {
      throw ESqlError("Error al confirmar la transacción: el servidor la deshizo");
    }
    FlushDeallocate();
  }
  void Rollback() override {
    Exec("ROLLBACK", "Error al deshacer la transacción");
    FlushDeallocate();
  }
  bool InTransaction() const override {
    const PGTransactionStatusType status = PQtransactionStatus(FConn.get());
    return status == PQTRANS_INTRANS || status == PQTRANS_INERROR || status == PQTRANS_ACTIVE;
  }
  void Savepoint(const std::string& pStName) override {
    Exec("SAVEPOINT " + pStName, "Error al crear el punto de guardado");
  }
  void ReleaseSavepoint(const std::string& pStName) override {
    Exec("RELEASE SAVEPOINT " + pStName, "Error al liberar el punto de guardado");
  }
  void RollbackToSavepoint(const std::string& pStName) override {
    Exec("ROLLBACK TO SAVEPOINT " + pStName, "Error al volver al punto de guardado");
    FlushDeallocate();
  }
  bool FailureAbortsTransaction() const noexcept override { return true; }
  // The protocol counts a statement's parameters in 16 bits.
  std::size_t MaxParamCount() const noexcept override { return 65535; }

 private:
  void NoteLoss(bool pBoInTransaction) noexcept {
    if (FBoLost) return;
    FBoLost = true;
    FBoLostInTransaction = pBoInTransaction;
  }

  // The exchange failed: the server's words, and the session marked lost when it is gone.
  [[noreturn]] void Fail(bool pBoInTransaction, const PGresult* pResult,
                         const std::string& pStStep) {
    const bool gone = PQstatus(FConn.get()) == CONNECTION_BAD;
    if (gone) NoteLoss(pBoInTransaction);
    RaiseResult(FConn.get(), pResult, pStStep, gone ? kConnectionFailure : "");
  }

  // No answer in time: the connection is closed, so that nothing of it is used again and the
  // server ends the session whenever it runs again.
  [[noreturn]] void GiveUp(bool pBoInTransaction, const std::string& pStStep) {
    NoteLoss(pBoInTransaction);
    FConn.reset();
    throw ESqlError(pStStep + ": el servidor no respondió en " +
                        std::to_string(FInStatementTimeoutSec + TDatabaseSettings::kReplyGraceSec) +
                        " s; se cerró la conexión",
                    0, kConnectionFailure);
  }

  TConnHandle FConn;
  int FInStatementTimeoutSec = 0;
  bool FBoLost = false;
  bool FBoLostInTransaction = false;
  std::size_t FInStatements = 0;
  std::vector<std::string> FPendingDeallocate;
};

// A cursor of the open transaction (DECLARE ... NO SCROLL CURSOR); each FETCH is a statement of
// its own, so the statement timeout bounds each part, not the whole read.
class TPgCursor final : public TDriverCursor {
 public:
  TPgCursor(TPgConnection& pConnection, std::string pStName)
      : FConnection(pConnection), FName(std::move(pStName)) {}
  ~TPgCursor() override {
    if (FBoDone) return;
    try {
      TPgStatement(FConnection, "CLOSE " + FName).Execute({});
    } catch (...) {
      // A failed or lost transaction has closed it already.
    }
  }
  TPgCursor(const TPgCursor&) = delete;
  TPgCursor& operator=(const TPgCursor&) = delete;

  TDriverResult Fetch(std::size_t pRows) override {
    TDriverResult part =
        TPgStatement(FConnection, "FETCH FORWARD " + std::to_string(pRows) + " FROM " + FName)
            .Execute({});
    part.RowsAffected = 0;
    if (part.Rows.size() < pRows) FBoDone = true;
    return part;
  }

 private:
  TPgConnection& FConnection;
  std::string FName;
  bool FBoDone = false;
};

std::unique_ptr<TDriverCursor> TPgStatement::OpenCursor(const std::vector<TDriverParam>& pParams) {
  if (!FConnection.InTransaction()) return TDriverStatement::OpenCursor(pParams);
  const std::string name = FConnection.NewStatementName();
  TPgStatement(FConnection, "DECLARE " + name + " NO SCROLL CURSOR FOR " + FSql).Execute(pParams);
  return std::make_unique<TPgCursor>(FConnection, name);
}

TPgStatement::~TPgStatement() {
  if (!FName.empty()) FConnection.Deallocate(FName);
}

TDriverResult TPgStatement::Execute(const std::vector<TDriverParam>& pParams) {
  std::vector<Oid> types;
  std::vector<std::string> texts;
  std::vector<const char*> values;
  types.reserve(pParams.size());
  texts.reserve(pParams.size());
  for (const TDriverParam& param : pParams) {
    types.push_back(OidOf(param.DataType));
    texts.push_back(param.Value.IsEmptyOrNull() ? std::string() : ParamText(param));
  }
  for (std::size_t i = 0; i < pParams.size(); ++i) {
    values.push_back(pParams[i].Value.IsEmptyOrNull() ? nullptr : texts[i].c_str());
  }
  const int count = static_cast<int>(pParams.size());
  const std::string step = "Error al ejecutar la sentencia";
  TResultHandle result;
  if (FInRuns++ == 0) {
    // A statement run once goes in one exchange; a repeated one is prepared on the server.
    result = FConnection.Exchange(
        [&](PGconn* pConn) {
          return PQsendQueryParams(pConn, FSql.c_str(), count, types.data(), values.data(), nullptr,
                                   nullptr, 0);
        },
        step);
  } else {
    if (FName.empty() || types != FTypes) {
      if (!FName.empty()) FConnection.Deallocate(FName);
      FName.clear();
      const std::string name = FConnection.NewStatementName();
      FConnection.Exchange(
          [&](PGconn* pConn) {
            return PQsendPrepare(pConn, name.c_str(), FSql.c_str(), count, types.data());
          },
          "Error al preparar la sentencia");
      FName = name;
      FTypes = types;
    }
    result = FConnection.Exchange(
        [&](PGconn* pConn) {
          return PQsendQueryPrepared(pConn, FName.c_str(), count, values.data(), nullptr, nullptr,
                                     0);
        },
        step);
  }
  TDriverResult answer;
  answer.HasRows = PQresultStatus(result.get()) == PGRES_TUPLES_OK;
  const int columns = PQnfields(result.get());
  const int rows = PQntuples(result.get());
  for (int c = 0; c < columns; ++c)
    answer.Columns.push_back({PQfname(result.get(), c), TypeOfOid(PQftype(result.get(), c))});
  answer.Rows.reserve(static_cast<std::size_t>(rows));
  for (int r = 0; r < rows; ++r) {
    std::vector<Variant> row;
    row.reserve(static_cast<std::size_t>(columns));
    for (int c = 0; c < columns; ++c) {
      if (PQgetisnull(result.get(), r, c)) {
        row.push_back(Variant::Null());
      } else {
        row.push_back(
            ReadValue(std::string_view(PQgetvalue(result.get(), r, c),
                                       static_cast<std::size_t>(PQgetlength(result.get(), r, c))),
                      PQftype(result.get(), c)));
      }
    }
    answer.Rows.push_back(std::move(row));
  }
  const char* status = PQcmdStatus(result.get());
  if (std::strncmp(status, "SELECT", 6) != 0) {
    int64_t affected = 0;
    const char* tuples = PQcmdTuples(result.get());
    std::from_chars(tuples, tuples + std::strlen(tuples), affected);
    answer.RowsAffected = affected;
  }
  return answer;
}

}  // namespace

std::unique_ptr<TDriverConnection> ConnectPostgres(const TDatabaseSettings& pSettings) {
  return std::make_unique<TPgConnection>(pSettings);
}

}  // namespace velora
