// Sign-in under guessing: the locks per user and address and per user, parallel guesses that
// never pass a limit, unknown users answered like known ones, the bound on password checks and
// the log line of a refusal.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <velora/platform/clock.h>
#include <velora/platform/date_format.h>
#include <velora/server/server_host.h>
#include <velora/server/server_settings.h>
#include <velora/server/sign_in_guard.h>

#include <atomic>
#include <thread>

#include "tests/server/server_fixture.h"

namespace velora {
namespace {

using ::testing::HasSubstr;
using testing::kAdminPassword;

constexpr const char* kWrong = "Error al iniciar sesión: usuario o contraseña incorrectos";

class SignIn : public testing::TServerTest {
 protected:
  std::string Answer(const std::string& pStUser, const std::string& pStPassword,
                     const std::string& pStFrom) {
    try {
      Host().SignIn(pStUser, pStPassword, pStFrom);
      return "ok";
    } catch (const std::exception& e) {
      return e.what();
    }
  }
  std::string LockedUntil(TDateTime pDtStart) const {
    return "Error al iniciar sesión: usuario bloqueado hasta " +
           FormatDateTime("hh:nn", TDateTime(pDtStart.Value() + FSettings.LockSeconds / 86400.0));
  }
};

// An attacker guessing from a few addresses locks the user at those addresses only, and
// everywhere only past the user-wide limit; a user code that names nobody answers exactly
// the same, attempt by attempt.
TEST_P(SignIn, LocksPerAddressFirstAndUserWideOnlyPastTheHigherLimit) {
  const TDateTime start = Now();
  const TScopedClock fixed([start] { return start; });
  const std::string locked = LockedUntil(start);
  for (const std::string user : {"ADMIN", "NADIE"}) {
    SCOPED_TRACE(user);
    struct TStep {
      const char* From;
      std::string Expected;
    };
    // MaxFailedSignIns 3 per address, MaxFailedSignInsPerUser 6.
    const TStep steps[] = {
        {"10.0.0.1", kWrong}, {"10.0.0.1", kWrong}, {"10.0.0.1", locked},  // 10.0.0.1 locked
        {"10.0.0.1", locked},                                              // not counted
        {"10.0.0.2", kWrong}, {"10.0.0.2", kWrong},                        // 5 in all
        {"10.0.0.3", locked},                                              // 6th: user-wide
        {"10.0.0.4", locked}};
    for (const TStep& step : steps) EXPECT_EQ(Answer(user, "mala", step.From), step.Expected)
        << step.From;
  }
  // Locked user-wide, the right password is refused from everywhere, the open session's
  // address too; another user is untouched.
  EXPECT_EQ(Answer("ADMIN", kAdminPassword, "127.0.0.1"), locked);
  EXPECT_EQ(Answer("OTRO", testing::kOtherPassword, "10.0.0.1"), "ok");
}

TEST_P(SignIn, TheOwnerAtAnotherAddressSignsInWhileAnAttackerIsLockedOut) {
  for (int i = 0; i < 10; ++i) Answer("ADMIN", "adivinanza-" + std::to_string(i), "10.9.9.9");
  EXPECT_EQ(Answer("ADMIN", kAdminPassword, "127.0.0.1"), "ok");
  // The owner's success cleared the user-wide count, not the attacker's lock.
  EXPECT_THAT(Answer("ADMIN", kAdminPassword, "10.9.9.9"), HasSubstr("usuario bloqueado hasta"));
}

// Thirty guesses at once from one address, the right password among them: no more than the
// limit get their password checked, so the right one cannot slip through after 23 failures.
TEST_P(SignIn, ConcurrentGuessesNeverPassTheLimit) {
  FSettings.MaxHashings = 8;
  TServerHost& host = Host();  // started before the threads share it
  constexpr int kGuesses = 30;
  std::atomic<int> checked{0};
  std::atomic<int> signedIn{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kGuesses; ++t) {
    threads.emplace_back([&, t] {
      try {
        host.SignIn("ADMIN", t == kGuesses - 1 ? kAdminPassword : "mala", "10.0.0.5");
        ++signedIn;
        ++checked;
      } catch (const EAppServerError& e) {
        if (std::string(e.what()).find("bloqueado") == std::string::npos) ++checked;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  // The attempt that reaches the limit is checked too (and answered "bloqueado" when wrong).
  EXPECT_LE(checked.load(), FSettings.MaxFailedSignIns);
  EXPECT_LE(signedIn.load(), 1);
}

TEST_P(SignIn, ARefusalIsLoggedWithTheUserTriedAndTheClientAddress) {
  Answer("nadie", "mala", "10.4.4.4");
  Answer("ADMIN", "Canario-Usuario-7f3a9-no", "10.4.4.5");
  const std::vector<std::string> lines = LogLines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_THAT(lines[0], HasSubstr("SignIn from=10.4.4.4 user=NADIE ms="));
  EXPECT_THAT(lines[0], HasSubstr(kWrong));
  EXPECT_THAT(lines[1], HasSubstr("SignIn from=10.4.4.5 user=ADMIN ms="));
  for (const std::string& line : lines) EXPECT_THAT(line, ::testing::Not(HasSubstr("mala")));
  for (const std::string& line : lines) EXPECT_THAT(line, ::testing::Not(HasSubstr("7f3a9")));
}

VELORA_INSTANTIATE_BACKENDS(SignIn);

TEST(SignInGuard, PasswordChecksPastTheBoundWaitThenAnswerServerBusy) {
  TServerSettings settings;
  settings.MaxHashings = 2;
  settings.BusyWaitMs = 0;
  TSignInGuard guard(settings);
  {
    TSignInGuard::TSlot first = guard.HashingSlot();
    TSignInGuard::TSlot second = guard.HashingSlot();
    try {
      guard.HashingSlot();
      ADD_FAILURE() << "a third check ran at once";
    } catch (const EAppServerError& e) {
      EXPECT_EQ(e.Code(), kErrNotAvailable);
      EXPECT_THAT(e.what(), HasSubstr("servidor ocupado"));
    }
  }
  EXPECT_NO_THROW(guard.HashingSlot());
}

TEST(SignInGuard, ForgetsQuietKeysSoThatGuessingWithNewNamesStaysBounded) {
  TServerSettings settings;
  settings.LockSeconds = 60;
  TSignInGuard guard(settings);
  const TDateTime start = Now();
  for (int i = 0; i < 2000; ++i) guard.Reserve("USUARIO" + std::to_string(i), 5, start);
  EXPECT_EQ(guard.Entries(), 2000u);
  const TDateTime later(start.Value() + 61.0 / 86400);
  for (int i = 0; i < 2000; ++i) guard.Reserve("OTRO" + std::to_string(i), 5, later);
  EXPECT_LT(guard.Entries(), 3000u);
}

}  // namespace
}  // namespace velora
