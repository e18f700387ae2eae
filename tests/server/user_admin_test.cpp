// The operator's user administration against the sign-in it governs: what CheckSignIn says
// after each change is what a user would meet.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <velora/protocol/app_server.h>
#include <velora/server/user_admin.h>

#include "tests/server/server_fixture.h"

namespace velora {
namespace {

using ::testing::HasSubstr;

// Checks that each administrative change to a user has the effect the user would meet when signing
// in. The tests change a user through the administration functions, then read the stored state
// with FindServerUser and try a sign-in on the same database. SignInText turns each attempt into
// text, either "ok" or the refusal's message, so that one comparison covers both outcomes.
// Attempts are not free of effect: failed ones count towards the lock.
class UserAdmin : public testing::TServerTest {
 protected:
  std::string SignInText(const std::string& pStUser, const std::string& pStPassword) {
    try {
      CheckSignIn(Db(), pStUser, pStPassword, FSettings);
      return "ok";
    } catch (const EAppServerError& e) {
      return e.what();
    }
  }
};

TEST_P(UserAdmin, ListsEveryUserWithCompaniesLockAndState) {
  const std::vector<TServerUserState> users = ListServerUsers(Db());
  // An ASSERT, because the lines below index both entries.
  ASSERT_EQ(users.size(), 2u);
  EXPECT_EQ(users[0].User.Code, "ADMIN");
  EXPECT_EQ(users[0].User.Companies, std::vector<int16_t>{AdminCompany()});
  EXPECT_EQ(users[1].User.Code, "OTRO");
  EXPECT_FALSE(users[1].LockedUntil.has_value());
  EXPECT_FALSE(users[1].Disabled);
  // Lookup ignores case and surrounding blanks, so " otro " finds OTRO.
  EXPECT_TRUE(FindServerUser(Db(), " otro ").has_value());
  EXPECT_FALSE(FindServerUser(Db(), "NADIE").has_value());
}

TEST_P(UserAdmin, UnlockLetsALockedUserSignInAgain) {
  // Past the user-wide limit the lock is the user's, kept in the database, which unlock clears.
  for (int i = 0; i < FSettings.MaxFailedSignInsPerUser; ++i)
    SignInText("OTRO", "no-es-la-clave");
  // The password is right, so only the lock can explain the refusal.
  EXPECT_THAT(SignInText("OTRO", testing::kOtherPassword), HasSubstr("usuario bloqueado"));
  EXPECT_TRUE(FindServerUser(Db(), "OTRO")->LockedUntil.has_value());
  UnlockServerUser(Db(), "otro");
  EXPECT_EQ(FindServerUser(Db(), "OTRO")->FailedSignIns, 0);
  EXPECT_EQ(SignInText("OTRO", testing::kOtherPassword), "ok");
}

TEST_P(UserAdmin, ADisabledUserSignsInWithNoPasswordUntilANewOneIsSet) {
  DisableServerUser(Db(), "OTRO");
  EXPECT_TRUE(FindServerUser(Db(), "OTRO")->Disabled);
  EXPECT_THAT(SignInText("OTRO", testing::kOtherPassword),
              HasSubstr("usuario o contraseña incorrectos"));
  // Setting a password also enables the user again; there is no separate call for it.
  SetServerUserPassword(Db(), "OTRO", "una-clave-nueva-9");
  const TServerUserState user = *FindServerUser(Db(), "OTRO");
  EXPECT_FALSE(user.Disabled);
  EXPECT_EQ(user.User.Companies, std::vector<int16_t>{OtherCompany()}) << "companies kept";
  EXPECT_EQ(SignInText("OTRO", "una-clave-nueva-9"), "ok");
  EXPECT_THAT(SignInText("OTRO", testing::kOtherPassword), HasSubstr("incorrectos"));
  EXPECT_EQ(SignInText("ADMIN", testing::kAdminPassword), "ok") << "the others untouched";
}

TEST_P(UserAdmin, CompaniesAreReplacedAndUnknownUsersRefused) {
  // The company given twice must be stored once, so three entries become two.
  SetServerUserCompanies(Db(), "OTRO", {OtherCompany(), AdminCompany(), AdminCompany()});
  std::vector<int16_t> expected = {AdminCompany(), OtherCompany()};
  // Companies come back in ascending order, and the test does not assume which of the two codes is
  // lower.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(FindServerUser(Db(), "OTRO")->User.Companies, expected);
  EXPECT_EQ(CheckSignIn(Db(), "OTRO", testing::kOtherPassword, FSettings).Companies, expected);
  // Each change must report an unknown user instead of quietly updating no row.
  for (const auto& change : std::vector<std::function<void()>>{
           [&] { UnlockServerUser(Db(), "NADIE"); }, [&] { DisableServerUser(Db(), "NADIE"); },
           [&] { SetServerUserPassword(Db(), "NADIE", "x"); },
           [&] { SetServerUserCompanies(Db(), "NADIE", {1}); }}) {
    EXPECT_THAT(change, ::testing::ThrowsMessage<Exception>("no existe el usuario NADIE"));
  }
  // OTRO exists, so the empty password is the only ground for refusal.
  EXPECT_THAT([&] { SetServerUserPassword(Db(), "OTRO", ""); },
              ::testing::ThrowsMessage<Exception>(HasSubstr("la contraseña está vacía")));
}

VELORA_INSTANTIATE_BACKENDS(UserAdmin);

}  // namespace
}  // namespace velora
