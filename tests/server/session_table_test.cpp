// Sessions of servers that share one database: a token signed in on one works on the other, and
// what ends a session (sign-out, idle time, lifetime) and a user's lock hold on both. The token
// itself is never stored. On SQLite (one server per file) sessions stay in the server's memory.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <velora/platform/clock.h>
#include <velora/server/password_hash.h>
#include <velora/server/server_host.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/server/server_fixture.h"

namespace velora {
namespace {

using ::testing::HasSubstr;
using testing::kAdminPassword;

class SharedSessions : public testing::TServerTest {
 protected:
  // A second server on the same database and settings.
  TServerHost& Other() {
    if (!FOther) FOther = std::make_unique<TServerHost>(FSettings, [](const std::string&) {});
    return *FOther;
  }
  void TearDown() override {
    FOther.reset();
    TServerTest::TearDown();
  }

  // "ok" when the server answers a call of the token, else the refusal.
  static std::string Call(TServerHost& pHost, const std::string& pStToken) {
    try {
      std::vector<Variant> args;
      pHost.Invoke(pStToken, "buscarfechaservidor", args);
      return "ok";
    } catch (const EAppServerError& e) {
      return e.Code() == kErrNotSignedIn ? "no session" : e.what();
    }
  }

  std::vector<Variant> ProgramLoginArgs(int16_t pSmCompany, const std::string& pStPassword) {
    return {Variant::ArrayOf({Variant("VELORA"), Variant("ADMIN"), Variant(pStPassword),
                              Variant("A"), Variant(int32_t{pSmCompany}), Variant("VNmPidun"),
                              Variant("127.0.0.1"), Variant("DCOM"), Variant("N")}),
            Variant::ArrayOf({}), Variant(std::string())};
  }

  std::unique_ptr<TServerHost> FOther;
};

TEST_P(SharedSessions, ATokenOfOneServerWorksOnTheOtherUntilSignedOutOnEither) {
  if (!IsPg()) GTEST_SKIP() << "sessions are shared on PostgreSQL";
  const std::string token = SignInAdmin();
  EXPECT_EQ(Call(Other(), token), "ok");
  // What one server's methods write into the session, the other reads.
  std::vector<Variant> login = ProgramLoginArgs(AdminCompany(), kAdminPassword);
  ASSERT_EQ(Other().Invoke(token, "ProgramLogin", login).AsInteger(), 0) << login[2].AsString();
  const auto seen = Host().Core().Sessions().Touch(token);
  ASSERT_TRUE(seen);
  EXPECT_TRUE(seen->ProgramSignedIn);
  EXPECT_EQ(seen->Company, AdminCompany());
  EXPECT_EQ(seen->Program, login[1][3].AsString());
  EXPECT_EQ(seen->User.Companies, std::vector<int16_t>{AdminCompany()});
  // ProgramLogin on the other server checked the password in full: a wrong one is refused.
  std::vector<Variant> wrong = ProgramLoginArgs(AdminCompany(), "no-es-la-clave");
  EXPECT_NE(Other().Invoke(token, "ProgramLogin", wrong).AsInteger(), 0);

  // Signed out on the server that did not sign it in, refused on both.
  const std::string second = SignInAdmin();
  Other().SignOut(token);
  EXPECT_EQ(Call(Host(), token), "no session");
  EXPECT_EQ(Call(Other(), token), "no session");
  EXPECT_EQ(Call(Other(), second), "ok") << "only that session ended";
  Host().SignOut(second);
  EXPECT_EQ(Call(Other(), second), "no session");
  EXPECT_EQ(Host().Core().Sessions().Count(), 0u);
}

TEST_P(SharedSessions, TheDatabaseHoldsTheTokensDigestNeverTheToken) {
  if (!IsPg()) GTEST_SKIP() << "sessions are shared on PostgreSQL";
  const std::string token = SignInAdmin();
  const std::string stored = Scalar("SELECT HAS_TOKE FROM VS_SESIO");
  EXPECT_EQ(stored, SecretDigest(token));
  EXPECT_EQ(stored.find(token), std::string::npos);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM VS_SESIO WHERE COD_USUA = 'ADMIN' AND DIR_CLIE ="
                   " '127.0.0.1' AND PRG_INGR = 0"),
            "1");
}

// Idle time and lifetime, on a clock the test moves: a session used within its idle time lives
// on, on both servers, until its lifetime ends; one left idle ends on both.
TEST_P(SharedSessions, IdleTimeAndLifetimeEndASessionOnBothServers) {
  if (!IsPg()) GTEST_SKIP() << "sessions are shared on PostgreSQL";
  FSettings.SessionIdleSeconds = 60;
  FSettings.SessionLifetimeSeconds = 150;
  double now = SystemNow().Value();
  const TScopedClock clock([&now] { return TDateTime(now); });
  const auto advance = [&now](int pInSeconds) { now += pInSeconds / 86400.0; };

  const std::string busy = SignInAdmin();
  const std::string idle = SignInAdmin();
  struct TStep {
    int Seconds;
    bool OnOther;
    const char* Busy;
  };
  for (const TStep& step : {TStep{50, true, "ok"}, TStep{50, false, "ok"}, TStep{40, true, "ok"},
                            TStep{20, false, "no session"}}) {
    advance(step.Seconds);
    EXPECT_EQ(Call(step.OnOther ? Other() : Host(), busy), step.Busy) << step.Seconds;
  }
  EXPECT_EQ(Call(Other(), idle), "no session");
  EXPECT_EQ(Call(Host(), idle), "no session");
}

// The user-wide lock reached on one server refuses the right password on the other.
TEST_P(SharedSessions, AUserLockedOnOneServerIsLockedOnTheOther) {
  if (!IsPg()) GTEST_SKIP() << "sessions are shared on PostgreSQL";
  for (int attempt = 0; attempt < FSettings.MaxFailedSignInsPerUser; ++attempt) {
    const std::string from = "10.0.0." + std::to_string(attempt);
    EXPECT_THROW(Host().SignIn("admin", "no-es-la-clave", from), EAppServerError);
  }
  try {
    Other().SignIn("admin", kAdminPassword, "10.9.9.9");
    ADD_FAILURE() << "signed in while locked";
  } catch (const EAppServerError& e) {
    EXPECT_THAT(e.what(), HasSubstr("usuario bloqueado hasta"));
  }
}

// One server per file: its sessions stay in memory, and the table stays empty.
TEST_P(SharedSessions, OnSqliteSessionsStayInTheServersMemory) {
  if (IsPg()) GTEST_SKIP() << "SQLite keeps sessions in memory";
  const std::string token = SignInAdmin();
  EXPECT_EQ(Call(Host(), token), "ok");
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM VS_SESIO"), "0");
  EXPECT_EQ(Call(Other(), token), "no session");
}

VELORA_INSTANTIATE_BACKENDS(SharedSessions);

}  // namespace
}  // namespace velora
