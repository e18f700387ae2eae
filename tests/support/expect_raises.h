#pragma once
// ExpectRaises<E>(call, message): the call must raise an E (or a subclass) whose message is the
// one given, or matches the matcher given; any other outcome is a test failure reported at the
// caller's line. Answers the caught error, for checks of its codes.
//   ExpectRaises<EConvertError>([] { StrToInt("abc"); }, "'abc' no es un valor entero válido");
//   ExpectRaises<ESqlError>([&] { q.Open(); }, ::testing::StartsWith("Error al abrir"));
//   if (const auto e = ExpectRaises<EInOutError>(call, text)) EXPECT_EQ(e->ErrorCode(), 28);

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <exception>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>

namespace velora::testing {

// A text is the whole message expected; anything else is a gMock matcher of it.
template <typename TMessage>
::testing::Matcher<const std::string&> MessageMatcher(const TMessage& pMessage) {
  if constexpr (std::is_convertible_v<const TMessage&, std::string_view>) {
    return ::testing::Eq(std::string(std::string_view(pMessage)));
  } else {
    return ::testing::SafeMatcherCast<const std::string&>(pMessage);
  }
}

template <typename E, typename TCall, typename TMessage>
std::optional<E> ExpectRaises(TCall&& pCall, const TMessage& pMessage,
                              std::source_location pWhere = std::source_location::current()) {
  const ::testing::Matcher<const std::string&> matcher = MessageMatcher(pMessage);
  const auto fail = [&](const std::string& pStWhat) {
    ADD_FAILURE_AT(pWhere.file_name(), static_cast<int>(pWhere.line()))
        << pStWhat << "; expected " << typeid(E).name() << " with a message that "
        << ::testing::DescribeMatcher<const std::string&>(matcher);
  };
  try {
    pCall();
  } catch (const E& e) {
    const std::string message = e.what();
    if (!matcher.Matches(message)) fail("raised \"" + message + "\"");
    return e;
  } catch (const std::exception& e) {
    fail(std::string("raised ") + typeid(e).name() + " \"" + e.what() + "\"");
    return std::nullopt;
  }
  fail("raised nothing");
  return std::nullopt;
}

}  // namespace velora::testing
