/*
 * Exercises the server host from the caller's side: sign-in and locking, session checks, method
 * dispatch, refusals, logging, program login, progress and concurrent use. Most tests follow one
 * path: SignInAdmin yields a token, Invoke or GetPacket runs a call with it, and the test checks
 * the result, the arguments written back, or the tables through Checksums. The host is created on
 * the first Host() call and shared by all sessions of a test. Refusals surface in two ways: as an
 * EAppServerError with a code, or as result 1 with the reason in the third argument.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <velora/data/client_dataset.h>
#include <velora/platform/clock.h>
#include <velora/platform/date_format.h>
#include <velora/server/password_hash.h>
#include <velora/server/server_host.h>

#include <atomic>
#include <thread>

#include "tests/server/server_fixture.h"

namespace velora {
namespace {

using ::testing::HasSubstr;
using testing::kAdminPassword;

class ServerHost : public testing::TServerTest {};

// Turns a refusal into its code so that it fits in EXPECT_EQ; 0 means that nothing was thrown. Any
// other exception type passes through and fails the test, instead of being mistaken for a refusal.
int ErrorCode(const std::function<void()>& pCall) {
  try {
    pCall();
  } catch (const EAppServerError& e) {
    return e.Code();
  }
  return 0;
}

// Catches every std::exception, unlike ErrorCode, since the text is what is compared. The marker
// returned without an exception matches no expected message, so a call that wrongly succeeds shows
// up readably in the failure output.
std::string ErrorText(const std::function<void()>& pCall) {
  try {
    pCall();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "<no error>";
}

TEST_P(ServerHost, SignInAnswersATokenThatCallsUse) {
  const std::string token = SignInAdmin();
  EXPECT_EQ(token.size(), 64u);
  std::vector<Variant> args;
  const Variant now = Host().Invoke(token, "BuscarFechaServidor", args);
  EXPECT_EQ(now.Type(), TVarType::Date);
  // Date values count days, so 1.0 / 24 allows the server's clock to be one hour away from the
  // test's.
  EXPECT_NEAR(now.AsDateTime().Value(), Now().Value(), 1.0 / 24);
  EXPECT_NE(SignInAdmin(), token);
}

TEST_P(ServerHost, RefusedSignInsSayWhyAndLockTheUserAtThatAddress) {
  const TDateTime start = Now();
  // The clock stands still so that the lock's end can be computed beforehand: 600 seconds, the
  // fixture's LockSeconds, is 600/86400 of a day after start. With a running clock the minute in
  // the expected text could change midway.
  const TScopedClock fixed([start] { return start; });
  const std::string wrong = "Error al iniciar sesión: usuario o contraseña incorrectos";
  const std::string locked = "Error al iniciar sesión: usuario bloqueado hasta " +
                             FormatDateTime("hh:nn", TDateTime(start.Value() + 600.0 / 86400));
  const std::string from = "10.1.2.3";
  // An unknown user gets the same text as a wrong password, so the answer does not tell which
  // names exist. This failure is not one of ADMIN's: the three that lock are the next three calls.
  EXPECT_EQ(ErrorText([&] { Host().SignIn("NADIE", kAdminPassword, from); }), wrong);
  EXPECT_EQ(ErrorCode([&] { Host().SignIn("ADMIN", "mala", from); }), kErrSignInRefused);
  EXPECT_EQ(ErrorText([&] { Host().SignIn("ADMIN", "mala", from); }), wrong);
  // The third failure in a row locks; then even the right password is refused there.
  EXPECT_EQ(ErrorText([&] { Host().SignIn("ADMIN", "mala", from); }), locked);
  EXPECT_EQ(ErrorText([&] { Host().SignIn("ADMIN", kAdminPassword, from); }), locked);
  // From another address the user still signs in, and another user is not locked with it.
  EXPECT_NO_THROW(SignInAdmin());
  EXPECT_NO_THROW(Host().SignIn("OTRO", testing::kOtherPassword, from));
  // After the lock time the user signs in again, and the count starts over.
  const TDateTime later(start.Value() + 601.0 / 86400);
  // Replaces the fixed clock until the end of the test. 601 seconds is one past the lock time of
  // 600, so the lock has just run out.
  const TScopedClock clock([later] { return later; });
  EXPECT_NO_THROW(Host().SignIn("ADMIN", kAdminPassword, from));
  // One more failure gives the plain refusal and not the lock text, which shows that the count did
  // not resume at 3.
  EXPECT_EQ(ErrorText([&] { Host().SignIn("ADMIN", "mala", from); }), wrong);
}

// Two failures per round stay below the limit of 3, but without clearing they would add up to 2, 4
// and 6. Six is the per-user limit, so the sign-in of the third round would then be refused.
TEST_P(ServerHost, ASuccessClearsTheFailureCount) {
  for (int round = 0; round < 3; ++round) {
    EXPECT_EQ(ErrorCode([&] { Host().SignIn("ADMIN", "mala", ""); }), kErrSignInRefused);
    EXPECT_EQ(ErrorCode([&] { Host().SignIn("ADMIN", "mala", ""); }), kErrSignInRefused);
    EXPECT_NO_THROW(SignInAdmin());
  }
}

TEST_P(ServerHost, CallsWithoutALiveSessionAreRefusedBeforeAnythingRuns) {
  const std::string token = SignInAdmin();
  // Gives the DELETE below a row that it would match, with the same company, process 7, user and
  // program. Without it, a statement that wrongly ran would leave the checksums unchanged and go
  // unnoticed.
  Exec(
      "INSERT INTO GN_RGPRO (RMT_IPRO, COD_EMPR, NRO_REGI, COD_USUA, COD_PROG, NUM_RGPR)"
      " VALUES (7, " +
      std::to_string(AdminCompany()) + ", 3, 'ADMIN', 'VNMPIDUN', 10)");
  const auto before = Checksums();
  std::string forged = token;
  // Changes one character and keeps the length, so the token is refused for being unknown and not
  // for its shape.
  forged[5] = forged[5] == 'a' ? 'b' : 'a';
  // A second session is used for the expiry, apart from the one that is signed out later. The
  // moment is computed after this sign-in, 5 seconds beyond the idle limit.
  const std::string expiredToken = SignInAdmin();
  const TDateTime later(Now().Value() + (FSettings.SessionIdleSeconds + 5) / 86400.0);
  for (const std::string& bad : {std::string(), forged, std::string("x' OR '1'='1")}) {
    std::vector<Variant> cleanup = {
        Variant::ArrayOf(
            {Variant(" DELETE FROM GN_RGPRO  WHERE (COD_EMPR = :PSM_COD_EMPR) AND      "
                     "  (RMT_IPRO = :PIN_RMT_IPRO) AND        (UPPER (COD_USUA) = "
                     "UPPER (:PST_COD_USUA)) AND        (UPPER (COD_PROG) = UPPER "
                     "(:PST_COD_PROG)) "),
             Variant(AdminCompany()), Variant(int32_t{7}), Variant("ADMIN"), Variant("VNMPIDUN")}),
        Variant(), Variant(std::string())};
    EXPECT_EQ(ErrorCode([&] { Host().Invoke(bad, "EjecutarSQL", cleanup); }), kErrNotSignedIn);
    std::vector<Variant> none;
    // The method does not exist, yet the answer is the session error and not kErrMethodNotFound:
    // the token is checked before the name is looked up.
    EXPECT_EQ(ErrorCode([&] { Host().Invoke(bad, "NoExiste", none); }), kErrNotSignedIn);
    EXPECT_EQ(
        ErrorCode([&] { Host().GetPacket(bad, "DtsPNmPidun", "SELECT * FROM BI_EMPLE", {}); }),
        kErrNotSignedIn);
  }
  {
    // The block limits the advanced clock to this one call; the checks after it run on the normal
    // time again.
    const TScopedClock clock([later] { return later; });
    std::vector<Variant> none;
    EXPECT_EQ(ErrorText([&] { Host().Invoke(expiredToken, "buscarfechaservidor", none); }),
              "Sesión no iniciada o vencida: inicie sesión de nuevo");
  }
  // Expired is gone for good, also once the clock is back.
  std::vector<Variant> none;
  EXPECT_EQ(ErrorCode([&] { Host().Invoke(expiredToken, "buscarfechaservidor", none); }),
            kErrNotSignedIn);
  Host().SignOut(token);
  EXPECT_EQ(ErrorCode([&] { Host().Invoke(token, "buscarfechaservidor", none); }), kErrNotSignedIn);
  EXPECT_EQ(Checksums(), before);
}

TEST_P(ServerHost, MethodNamesIgnoreCaseAndUnknownOnesAreRefused) {
  const std::string token = SignInAdmin();
  for (const char* name : {"buscarfechaservidor", "BUSCARFECHASERVIDOR", "BuscarFechaServidor"}) {
    std::vector<Variant> args;
    EXPECT_EQ(Host().Invoke(token, name, args).Type(), TVarType::Date) << name;
  }
  std::vector<Variant> args;
  EXPECT_EQ(ErrorCode([&] { Host().Invoke(token, "Borrar", args); }), kErrMethodNotFound);
  // An unknown provider name is answered with the same code as an unknown method.
  EXPECT_EQ(ErrorCode([&] { Host().GetPacket(token, "DtsPNada", "SELECT 1", {}); }),
            kErrMethodNotFound);
  // The method takes no arguments, so a single one is already a wrong count.
  std::vector<Variant> one = {Variant(1)};
  EXPECT_EQ(ErrorCode([&] { Host().Invoke(token, "buscarfechaservidor", one); }),
            kErrInvalidParams);
}

// procesar refuses, with result 1 and the reason, whatever is no run: nothing is read or written.
TEST_P(ServerHost, ProcesarRefusesWhatIsNoRun) {
  const std::string token = SignInAdmin();
  // Builds a packet of the right length, so that each case below can spoil one element. The cases
  // follow one another from an empty packet to a well-formed one, which is refused because this
  // session never called ProgramLogin.
  const auto packet = [](Variant pVaType, Variant pVaGuid, Variant pVaSql) {
    return Variant::ArrayOf({pVaType, Variant(int32_t{4711}), pVaGuid, pVaSql});
  };
  const Variant guid("{3F2504E0-4F89-41D3-9A0C-0305E82C3301}");
  const Variant sql("SELECT COD_EMPL FROM BI_EMPLE");
  const struct {
    Variant Packet;
    const char* Reason;
  } cases[] = {
      {Variant::ArrayOf({}), "el paquete de entrada debe tener 4 elementos"},
      {packet(Variant(int32_t{2}), guid, sql),
       "el tipo de creación debe ser 0 (socio de negocio) o 1 (empleado)"},
      {packet(Variant(int32_t{0}), Variant("{no-es-un-guid}"), sql),
       "el GUID de la ejecución no es válido"},
      {packet(Variant(int32_t{0}), guid, Variant("  ")), "falta la sentencia de los empleados"},
      {packet(Variant(int32_t{0}), guid, sql),
       "la sesión no ha ingresado a un programa; llame primero a ProgramLogin"},
  };
  for (const auto& c : cases) {
    // The arguments need a named vector because Invoke writes the reason into the third one.
    std::vector<Variant> args = {c.Packet, Variant::ArrayOf({}), Variant(std::string())};
    EXPECT_EQ(Host().Invoke(token, "PROCESAR", args).AsInteger(), 1) << c.Reason;
    EXPECT_EQ(args[2].AsString(), std::string("Error en procesar: ") + c.Reason);
  }
  EXPECT_EQ(Count("GN_RGPRO"), 0);
}

// A method that answers a refusal is logged with its code and message, never "ok".
TEST_P(ServerHost, EveryCallIsLoggedWithTheOutcomeItHad) {
  const std::string token = SignInAdmin();
  struct TCase {
    const char* Method;
    std::vector<Variant> Args;
    std::string Outcome;
  };
  const std::vector<TCase> cases = {
      {"buscarfechaservidor", {}, " ok"},
      {"EjecutarSQL",
       {Variant::ArrayOf({Variant("DELETE FROM VS_USUAR"), Variant(int16_t{1}), Variant(1),
                          Variant("ADMIN"), Variant("VNmPidun")}),
        Variant(), Variant(std::string())},
       " result 1: Error en EjecutarSQL: la sentencia no está admitida en este servidor"},
      {"Cancelar",
       {Variant("{3F2504E0-4F89-41D3-9A0C-0305E82C3301}"), Variant(), Variant(std::string())},
       " result 1: Error en Cancelar: no hay una ejecución en curso con el GUID "
       "{3F2504E0-4F89-41D3-9A0C-0305E82C3301}"},
      {"procesar",
       {Variant::ArrayOf({}), Variant::ArrayOf({}), Variant(std::string())},
       " result 1: Error en procesar: el paquete de entrada debe tener 4 elementos"},
  };
  for (const TCase& c : cases) {
    // Works on a copy, since the cases are const and Invoke may write to its arguments.
    std::vector<Variant> args = c.Args;
    Host().Invoke(token, c.Method, args);
    // The last line belongs to the call just made, as nothing else uses this host meanwhile. The
    // elapsed time varies, so the test compares the part before it and the end of the line.
    const std::string line = LogLines().back();
    EXPECT_THAT(line, HasSubstr(std::string(c.Method) + " user=ADMIN ms=")) << line;
    EXPECT_TRUE(line.ends_with(c.Outcome)) << line;
  }
}

TEST_P(ServerHost, SetAppserverIsAcceptedAndReadsNothingBack) {
  const std::string token = SignInAdmin();
  std::vector<Variant> args = {Variant("NET"), Variant("servidor1")};
  EXPECT_TRUE(Host().Invoke(token, "Set_Appserver", args).IsEmpty());
  EXPECT_EQ(args[0].AsString(), "NET");
  EXPECT_EQ(args[1].AsString(), "servidor1");
}

// Builds the nine elements that ProgramLogin expects. The tests vary the user at index 1, the
// password at 2, the company at 4 and the program at 5; the rest stays fixed.
Variant LoginPacket(const std::string& pStUser, const std::string& pStPassword, int32_t pInCompany,
                    const std::string& pStProgram) {
  return Variant::ArrayOf({Variant("VELORA"), Variant(pStUser), Variant(pStPassword), Variant("A"),
                           Variant(pInCompany), Variant(pStProgram), Variant("127.0.0.1"),
                           Variant("NET"), Variant("N")});
}

TEST_P(ServerHost, ProgramLoginChecksUserPasswordCompanyAndProgram) {
  const std::string token = SignInAdmin();
  std::vector<Variant> args = {
      LoginPacket(" admin ", testing::kAdminPassword, AdminCompany(), "VNmPidun"),
      Variant::ArrayOf({}), Variant(std::string())};
  EXPECT_EQ(Host().Invoke(token, "ProgramLogin", args).AsInteger(), 0);
  EXPECT_EQ(args[2].AsString(), "");
  ASSERT_EQ(args[1].ArrayLength(), 4u);
  // The answer carries the user name trimmed and in upper case, while the packet sent in keeps "
  // admin " as it was written.
  EXPECT_EQ(args[1][0].AsString(), "ADMIN");
  EXPECT_EQ(args[1][1].AsString(), "A");
  EXPECT_EQ(args[1][3].AsString(), "VNmPidun");
  // The packet comes back by reference, without the password.
  ASSERT_EQ(args[0].ArrayLength(), 9u);
  EXPECT_EQ(args[0][2].AsString(), "");
  EXPECT_EQ(args[0][1].AsString(), " admin ");

  struct TCase {
    Variant Packet;
    const char* Reason;
  };
  const TCase refused[] = {
      {LoginPacket("ADMIN", testing::kAdminPassword, AdminCompany(), "VNoExiste"),
       "Error en ProgramLogin: el programa 'VNoExiste' no existe en GN_PROGR"},
      {LoginPacket("ADMIN", "mala", AdminCompany(), "VNmPidun"),
       "Error en ProgramLogin: Error al iniciar sesión: usuario o contraseña incorrectos"},
      {LoginPacket("ADMIN", testing::kAdminPassword, OtherCompany(), "VNmPidun"),
       "no tiene acceso a la empresa"},
      {LoginPacket("OTRO", testing::kOtherPassword, OtherCompany(), "VNmPidun"),
       "Error en ProgramLogin: el usuario del paquete no es el de la sesión"},
      {Variant::ArrayOf({Variant("VELORA"), Variant("ADMIN")}),
       "Error en ProgramLogin: el paquete de ingreso debe tener 9 elementos"},
  };
  // Taken before the refused calls, so the comparison at the end also covers the failure left by
  // the wrong password: it holds only once the last, successful login has cleared it.
  const auto before = Checksums();
  for (const TCase& c : refused) {
    std::vector<Variant> call = {c.Packet, Variant::ArrayOf({}), Variant(std::string())};
    EXPECT_EQ(Host().Invoke(token, "programlogin", call).AsInteger(), 1) << c.Reason;
    // A substring is enough because the company case gives just part of its message.
    EXPECT_THAT(call[2].AsString(), HasSubstr(c.Reason));
    EXPECT_EQ(call[1].ArrayLength(), 0u);
  }
  // Only the failure count of the wrong password changed, and the right one clears it.
  std::vector<Variant> again = {
      LoginPacket("ADMIN", testing::kAdminPassword, AdminCompany(), "VNMPIDUN"),
      Variant::ArrayOf({}), Variant(std::string())};
  EXPECT_EQ(Host().Invoke(token, "ProgramLogin", again).AsInteger(), 0);
  EXPECT_EQ(Checksums(), before);
}

// The session's own password is not hashed again, but a lock that came after the sign-in
// still refuses it, and a wrong one still counts.
TEST_P(ServerHost, ProgramLoginOfAUserLockedSinceTheSignInIsRefused) {
  const std::string token = SignInAdmin();
  // Calls CheckSignIn directly and without an address, so the failures go to the per-user limit of
  // 6 and not to the limit of 3 per address. The session opened above stays as it is.
  for (int i = 0; i < FSettings.MaxFailedSignInsPerUser; ++i) {
    EXPECT_THROW(CheckSignIn(Db(), "ADMIN", "mala", FSettings), EAppServerError);
  }
  std::vector<Variant> args = {
      LoginPacket("ADMIN", testing::kAdminPassword, AdminCompany(), "VNmPidun"),
      Variant::ArrayOf({}), Variant(std::string())};
  EXPECT_EQ(Host().Invoke(token, "ProgramLogin", args).AsInteger(), 1);
  EXPECT_THAT(args[2].AsString(),
              HasSubstr("Error en ProgramLogin: Error al iniciar sesión: usuario bloqueado hasta "));
}

// A password changed since the sign-in: the session's proof is of the old one, which no longer
// opens a program; the new one does.
TEST_P(ServerHost, ProgramLoginAfterAPasswordChangeTakesOnlyTheNewPassword) {
  const std::string token = SignInAdmin();
  // Saving an existing user replaces the password while the session is still open. The session
  // therefore holds a proof of a password that is no longer valid, which is the case under test.
  SaveServerUser(Db(), {"ADMIN", "A", {AdminCompany()}}, "clave-nueva-del-admin");
  std::vector<Variant> old = {
      LoginPacket("ADMIN", testing::kAdminPassword, AdminCompany(), "VNmPidun"),
      Variant::ArrayOf({}), Variant(std::string())};
  EXPECT_EQ(Host().Invoke(token, "ProgramLogin", old).AsInteger(), 1);
  EXPECT_EQ(old[2].AsString(),
            "Error en ProgramLogin: Error al iniciar sesión: usuario o contraseña incorrectos");
  std::vector<Variant> changed = {
      LoginPacket("ADMIN", "clave-nueva-del-admin", AdminCompany(), "VNmPidun"),
      Variant::ArrayOf({}), Variant(std::string())};
  EXPECT_EQ(Host().Invoke(token, "ProgramLogin", changed).AsInteger(), 0) << changed[2].AsString();
}

// The companies are those the user has now, not those of the sign-in.
TEST_P(ServerHost, ProgramLoginChecksTheCompaniesTheUserHasNow) {
  const std::string token = SignInAdmin();
  // The password stays the same and only the company list changes, so the refusal can come from
  // nothing but the company check.
  SaveServerUser(Db(), {"ADMIN", "A", {OtherCompany()}}, testing::kAdminPassword);
  std::vector<Variant> args = {
      LoginPacket("ADMIN", testing::kAdminPassword, AdminCompany(), "VNmPidun"),
      Variant::ArrayOf({}), Variant(std::string())};
  EXPECT_EQ(Host().Invoke(token, "ProgramLogin", args).AsInteger(), 1);
  EXPECT_THAT(args[2].AsString(), HasSubstr("no tiene acceso a la empresa"));
}

// A plain TEST, as it needs no database and so does not run once per backend. An empty proof must
// match no password, and the proof must not contain the password in clear.
TEST(PasswordProof, TellsTheSamePasswordOnly) {
  const std::string proof = PasswordProof(testing::kAdminPassword);
  EXPECT_TRUE(MatchesProof(proof, testing::kAdminPassword));
  EXPECT_FALSE(MatchesProof(proof, "otra"));
  EXPECT_FALSE(MatchesProof("", testing::kAdminPassword));
  EXPECT_EQ(proof.find(testing::kAdminPassword), std::string::npos);
}

TEST_P(ServerHost, ProgresoAnswersTheRunsLatestCounts) {
  const std::string token = SignInAdmin();
  const std::string company = std::to_string(AdminCompany());
  Exec(
      "INSERT INTO GN_RGPRO (RMT_IPRO, COD_EMPR, COD_EMPL, NOM_EMPL, NRO_REGI, COD_USUA, COD_PROG,"
      " DES_RGPR, NUM_RGPR) VALUES (41, " +
      company + ", 1001, 'ANA', 12, 'ADMIN', 'VNMPIDUN', 'Paso', 40)");
  // The row with the lower NRO_REGI, 11, goes in last, so an answer that simply took the newest
  // row would give 11 and LUIS instead of 12 and ANA.
  Exec(
      "INSERT INTO GN_RGPRO (RMT_IPRO, COD_EMPR, COD_EMPL, NOM_EMPL, NRO_REGI, COD_USUA, COD_PROG,"
      " DES_RGPR, NUM_RGPR) VALUES (41, " +
      company + ", 1000, 'LUIS', 11, 'ADMIN', 'VNMPIDUN', 'Paso', 40)");
  // Belongs to process 42, with higher counts of 99 and 100. They would show in the answer if the
  // process number were left out of the search.
  Exec(
      "INSERT INTO GN_RGPRO (RMT_IPRO, COD_EMPR, NRO_REGI, COD_USUA, COD_PROG, NUM_RGPR)"
      " VALUES (42, " +
      company + ", 99, 'ADMIN', 'VNMPIDUN', 100)");
  // The program and user are written in another case than in the stored rows and must still find
  // them.
  std::vector<Variant> args = {
      Variant::ArrayOf({Variant(int32_t{AdminCompany()}), Variant(int32_t{41}), Variant("VNmPidun"),
                        Variant("admin")}),
      Variant::ArrayOf({}), Variant(std::string())};
  EXPECT_EQ(Host().Invoke(token, "Progreso", args).AsInteger(), 0);
  ASSERT_EQ(args[1].ArrayLength(), 12u);
  EXPECT_EQ(args[1][11].AsString(), "") << "no run registered for these rows";
  EXPECT_EQ(args[1][2].AsInteger(), 12);
  EXPECT_EQ(args[1][3].AsInteger(), 40);
  EXPECT_EQ(args[1][4].AsDouble(), 1001);
  EXPECT_EQ(args[1][5].AsString(), "ANA");
  EXPECT_EQ(args[1][6].AsString(), "Paso");

  // Process 5 has no rows: that is a success with zero counts, not an error.
  std::vector<Variant> empty = {
      Variant::ArrayOf({Variant(int32_t{AdminCompany()}), Variant(int32_t{5}), Variant("VNmPidun"),
                        Variant("ADMIN")}),
      Variant::ArrayOf({}), Variant(std::string())};
  EXPECT_EQ(Host().Invoke(token, "Progreso", empty).AsInteger(), 0);
  EXPECT_EQ(empty[1][2].AsInteger(), 0);
  EXPECT_EQ(empty[1][3].AsInteger(), 0);

  // Process 41 has rows, but the company is not one of ADMIN's, so the call is refused instead of
  // answering zeros.
  std::vector<Variant> foreign = {
      Variant::ArrayOf({Variant(int32_t{OtherCompany()}), Variant(int32_t{41}), Variant("VNmPidun"),
                        Variant("ADMIN")}),
      Variant::ArrayOf({}), Variant(std::string())};
  EXPECT_EQ(Host().Invoke(token, "Progreso", foreign).AsInteger(), 1);
  EXPECT_THAT(foreign[2].AsString(), HasSubstr("no tiene acceso a la empresa"));
}

TEST_P(ServerHost, CallsOfManySessionsRunAtOnce) {
  constexpr int kThreads = 8;
  std::vector<std::string> tokens;
  // Signing in here, before any thread starts, also creates the host; Host() does so on first use
  // without a lock.
  for (int i = 0; i < kThreads; ++i) tokens.push_back(SignInAdmin());
  const int64_t employees = CompanyCount("BI_EMPLE", AdminCompany());
  std::atomic<int> good{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The thread number is captured by value because the loop goes on changing t while the threads
    // run.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 10; ++i) {
        try {
          TClientDataSet rows;
          rows.LoadFromXml(
              Host().GetPacket(tokens[t], "DtsPNmPidun", testing::kEmployeeStatement, {}));
          std::vector<Variant> none;
          // A round counts as good when the packet holds as many rows as the session's company has
          // employees, so mixed-up or truncated answers lower the total. An exception must not
          // leave the thread function, as that would end the whole test program.
          if (rows.RecordCount() == employees &&
              Host().Invoke(tokens[t], "buscarfechaservidor", none).Type() == TVarType::Date)
            ++good;
        } catch (const std::exception&) {
          // counted as not good
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(good.load(), kThreads * 10);
}

TEST_P(ServerHost, FailuresArrivingAtOnceAllCountTowardsTheLock) {
  TServerHost& host = Host();  // started before the threads share it
  std::vector<std::thread> threads;
  // Three failures equal MaxFailedSignIns and use the same address as SignInAdmin. If two threads
  // overwrote each other's count, it would stop at 2 and the right password would still be
  // accepted below.
  for (int t = 0; t < 3; ++t)
    threads.emplace_back([&] { ErrorCode([&] { host.SignIn("ADMIN", "mala", "127.0.0.1"); }); });
  for (std::thread& thread : threads) thread.join();
  EXPECT_THAT(ErrorText([&] { SignInAdmin(); }),
              HasSubstr("Error al iniciar sesión: usuario bloqueado hasta "));
}

// TEST_P only defines the tests; this makes them run on the database backends.
VELORA_INSTANTIATE_BACKENDS(ServerHost);

}  // namespace
}  // namespace velora
