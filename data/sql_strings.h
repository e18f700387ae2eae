#pragma once
// The statement lines of a query (the classic string list). Text joins the lines, each followed
// by CR LF; setting Text splits at CR LF, LF or CR.
//   q.SQL().Clear(); q.SQL().Add("SELECT COD_PROG"); q.SQL().Add("FROM GN_PROGR");
//   q.SQL().Text() == "SELECT COD_PROG\r\nFROM GN_PROGR\r\n"

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <velora/platform/api.h>

namespace velora {

class VELORA_API TSqlStrings {
 public:
  static constexpr std::string_view kLineBreak = "\r\n";

  std::size_t Count() const noexcept { return FLines.size(); }
  bool IsEmpty() const noexcept { return FLines.empty(); }
  // Line by position; ERangeError "Índice de lista fuera de rango (N)" outside.
  const std::string& operator[](std::size_t pIndex) const;
  const std::string& Strings(std::size_t pIndex) const { return (*this)[pIndex]; }
  const std::vector<std::string>& Lines() const noexcept { return FLines; }

  void Clear();
  void Add(std::string_view pStLine);
  void Insert(std::size_t pIndex, std::string_view pStLine);
  void Delete(std::size_t pIndex);
  // Replaces one line.
  void SetString(std::size_t pIndex, std::string_view pStLine);

  std::string Text() const;
  void SetText(std::string_view pStText);

  // Called after every change (the query closes and re-reads its parameters).
  void SetOnChange(std::function<void()> pHandler) { FOnChange = std::move(pHandler); }

 private:
  void Changed();
  void CheckIndex(std::size_t pIndex, std::size_t pLimit) const;

  std::vector<std::string> FLines;
  std::function<void()> FOnChange;
};

}  // namespace velora
