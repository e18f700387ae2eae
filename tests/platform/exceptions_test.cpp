#include <gtest/gtest.h>
#include <velora/platform/exceptions.h>

#include <typeinfo>

namespace velora {
namespace {

// A prefix added in a handler and a plain rethrow raise the same error: class, codes and the
// rest of the message unchanged.
TEST(Exception, AddPrefixRaisesTheSameErrorAgain) {
  try {
    try {
      throw EInOutError("no se pudo escribir", 28);
    } catch (Exception& e) {
      e.AddPrefix("Error GrabarLog: ");
      throw;
    }
  } catch (const Exception& e) {
    EXPECT_EQ(typeid(e), typeid(EInOutError));
    EXPECT_EQ(e.Message(), "Error GrabarLog: no se pudo escribir");
    EXPECT_STREQ(e.what(), "Error GrabarLog: no se pudo escribir");
    EXPECT_EQ(dynamic_cast<const EInOutError&>(e).ErrorCode(), 28);
  }
  EVariantIndexError error("fuera de los límites");
  error.AddPrefix("b: ");
  error.AddPrefix("a: ");
  EXPECT_EQ(error.Message(), "a: b: fuera de los límites");
}

}  // namespace
}  // namespace velora
