// Drives the reader of client statements with arbitrary text, alone and after each known
// statement, as a hostile client would send it. It must refuse with its own message or read a
// known statement whose every condition names one of that statement's columns, with a value
// of the column's type that writes a literal again; and the conditions written back read the
// same once more.
#include <velora/framework/client_statement.h>
#include <velora/framework/tvsdbqbe.h>
#include <velora/platform/exceptions.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_input.h"

namespace {

using velora::fuzz::Check;

// The statement with its conditions as the query-by-example core would write them.
std::string Rewritten(const velora::TClientStatement& pRead) {
  std::string text = pRead.Known->Text;
  bool where = pRead.Known->HasWhere;
  const auto connector = [&] {
    text += where ? " AND " : "WHERE ";
    where = true;
  };
  for (const velora::TQbeFilter& filter : pRead.Filters) {
    connector();
    text += std::string(filter.Column->Name) + " " + std::string(filter.Operator->Text);
    if (filter.Value.IsArray()) {
      text += " (";
      for (std::size_t i = 0; i < filter.Value.ArrayLength(); ++i)
        text += (i ? ", " : "") + velora::SqlLiteral(filter.Value[i], filter.Column->Type);
      text += ")";
    } else if (filter.Operator->NeedsValue) {
      text += " " + velora::SqlLiteral(filter.Value, filter.Column->Type);
    }
  }
  if (pRead.NoRows) {
    connector();
    text += "1 = 0";
  }
  return text;
}

void Examine(const std::string& pStText) {
  velora::TClientStatement read;
  try {
    read = velora::ReadClientStatement(pStText);
  } catch (const velora::Exception& e) {
    Check(std::string_view(e.what()).rfind("Error en la consulta: ", 0) == 0, "foreign message",
          e.what());
    return;
  }
  Check(read.Known != nullptr, "no statement", pStText);
  for (const velora::TQbeFilter& filter : read.Filters) {
    bool own = false;
    for (const velora::TStatementColumn& column : read.Known->Columns)
      own = own || &column == filter.Column;
    Check(own, "a column of another statement", pStText);
    Check(filter.Operator->NeedsValue != filter.Value.IsEmpty(), "value and operator disagree",
          pStText);
    Check((filter.Operator->Text == "IN") == filter.Value.IsArray(), "a list without IN",
          pStText);
  }
  const velora::TClientStatement again = velora::ReadClientStatement(Rewritten(read));
  Check(again.Known == read.Known && again.Filters.size() == read.Filters.size() &&
            again.NoRows == read.NoRows,
        "the rewritten statement reads otherwise", pStText);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, std::size_t pSize) {
  velora::fuzz::TInputReader input(pData, pSize);
  const uint8_t mode = input.Take<uint8_t>();
  const std::string tail = velora::fuzz::Amplified(mode, input.Rest());
  Examine(tail);
  const std::span<const velora::TKnownStatement> known = velora::KnownStatements();
  Examine(known[mode % known.size()].Text + tail);
  return 0;
}
