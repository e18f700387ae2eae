#pragma once
// Where a run's rows come from: the number of rows first, then the rows one after another, so
// that a run of any size holds no more than a part of its selection.
//   TQuerySelection rows(query, total);   // query set up, not yet open (SQuery::SetFetchRows)
//   for (const TRowView* row = rows.Next(); row != nullptr; row = rows.Next()) ...

#include <velora/platform/api.h>
#include <velora/integration/person_records.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace velora {

class SQuery;

class VELORA_API ISelectionSource {
 public:
  virtual ~ISelectionSource() = default;
  // The number of rows, known before the first one is read.
  virtual int64_t Total() const = 0;
  // The next row, valid until the next call; nullptr after the last.
  virtual const TRowView* Next() = 0;
};

// The rows of a vector, which must outlive the source and the rows it hands out.
class VELORA_API TRowsSelection final : public ISelectionSource {
 public:
  explicit TRowsSelection(const std::vector<TSelectionRow>& pRows) noexcept : FRows(pRows) {}
  int64_t Total() const override { return static_cast<int64_t>(FRows.size()); }
  const TRowView* Next() override;

 private:
  const std::vector<TSelectionRow>& FRows;
  std::size_t FInNext = 0;
  std::optional<TMapRowView> FRow;
};

// The rows of a query, read through its fields: opened at the first Next, which reads as many
// rows at a time as the query's FetchRows. A column is found by its name in upper case.
class VELORA_API TQuerySelection final : public ISelectionSource {
 public:
  using TColumns = std::unordered_map<std::string, std::size_t, TNameHash, std::equal_to<>>;

  TQuerySelection(SQuery& pQuery, int64_t pInTotal);
  ~TQuerySelection() override;
  TQuerySelection(const TQuerySelection&) = delete;
  TQuerySelection& operator=(const TQuerySelection&) = delete;

  int64_t Total() const override { return FInTotal; }
  const TRowView* Next() override;

 private:
  class TCurrentRow;
  SQuery& FQuery;
  int64_t FInTotal;
  std::shared_ptr<const TColumns> FColumns;
  std::unique_ptr<TCurrentRow> FRow;
};

}  // namespace velora
