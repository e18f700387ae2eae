/*
 * Hands out rows through one view per source: the vector source rebuilds it for each row, while
 * the query source keeps a single view that reads the query's current record.
 */
#include <velora/data/squery.h>
#include <velora/platform/text.h>
#include <velora/integration/selection_source.h>

namespace velora {
namespace {

const Variant& NullValue() {
  // Column answers a reference, so the null for an unknown name has to outlive the call.
  static const Variant kNull = Variant::Null();
  return kNull;
}

}  // namespace

const TRowView* TRowsSelection::Next() {
  if (FInNext >= FRows.size()) return nullptr;
  FRow.emplace(FRows[FInNext++]);
  return &*FRow;
}

// The query's current row.
class TQuerySelection::TCurrentRow final : public TRowView {
 public:
  TCurrentRow(SQuery& pQuery, std::shared_ptr<const TColumns> pColumns)
      : FQuery(pQuery), FColumns(std::move(pColumns)) {}

  const Variant& Column(std::string_view pStName) const override {
    auto it = FColumns->find(pStName);
    return it == FColumns->end() ? NullValue() : FQuery.CurrentValue(it->second);
  }

 private:
  SQuery& FQuery;
  std::shared_ptr<const TColumns> FColumns;
};

TQuerySelection::TQuerySelection(SQuery& pQuery, int64_t pInTotal)
    : FQuery(pQuery), FInTotal(pInTotal) {}

TQuerySelection::~TQuerySelection() = default;

const TRowView* TQuerySelection::Next() {
  // An empty FRow marks the first call, which opens the query and must not move past its first
  // row.
  if (!FRow) {
    FQuery.Open();
    auto columns = std::make_shared<TColumns>();
    for (std::size_t i = 0; i < FQuery.FieldCount(); ++i) {
      // emplace keeps the first position when two fields share a name.
      columns->emplace(UpperCase(FQuery.Fields()[i].FieldName()), i);
    }
    FColumns = std::move(columns);
    FRow = std::make_unique<TCurrentRow>(FQuery, FColumns);
  } else {
    FQuery.Next();
  }
  return FQuery.Eof() ? nullptr : FRow.get();
}

}  // namespace velora
