/*
 * Builds test input in memory, so that report tests need no database and no image files. Both
 * helpers return finished data that the caller owns.
 */
#pragma once
// Small data for report tests: a dataset of one column, and a bitmap file drawn in memory.

#include <velora/data/client_dataset.h>
#include <velora/data/data_type.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace velora::report::testing {

// The field has to exist before CreateDataSet, and each row is stored by its own Append and Post.
// An empty list gives a dataset without rows.
inline std::unique_ptr<TClientDataSet> OneColumn(const std::string& pStField,
                                                 const std::vector<std::string>& pRows,
                                                 TFieldType pType = TFieldType::Memo) {
  auto data = std::make_unique<TClientDataSet>();
  data->AddField(pStField, pType);
  data->CreateDataSet();
  for (const std::string& row : pRows) {
    data->Append();
    data->FieldByName(pStField).SetValue(Variant(row));
    data->Post();
  }
  return data;
}

// A 24-bit BMP of one colour (0xRRGGBB).
inline std::string TestBmp(uint32_t pWidth, uint32_t pHeight, uint32_t pRgb = 0x3366CC) {
  // BMP rows are padded to a multiple of four bytes: 3 pixels take 9 bytes and are stored as 12.
  const uint32_t rowBytes = (pWidth * 3 + 3) / 4 * 4;
  std::string bytes = "BM";
  const auto put = [&](uint32_t pValue, int pInBytes) {
    // Low byte first, as BMP requires.
    for (int i = 0; i < pInBytes; ++i) bytes += static_cast<char>((pValue >> (8 * i)) & 0xff);
  };
  // The pixels start at byte 54, after a file header of 14 bytes and an info header of 40.
  put(54 + rowBytes * pHeight, 4), put(0, 4), put(54, 4), put(40, 4), put(pWidth, 4);
  put(pHeight, 4), put(1, 2), put(24, 2), put(0, 4), put(rowBytes * pHeight, 4);
  put(2835, 4), put(2835, 4), put(0, 4), put(0, 4);
  for (uint32_t y = 0; y < pHeight; ++y) {
    for (uint32_t x = 0; x < pWidth; ++x) {
      // Pixels are stored as blue, green, red.
      bytes += static_cast<char>(pRgb & 0xff);
      bytes += static_cast<char>((pRgb >> 8) & 0xff);
      bytes += static_cast<char>((pRgb >> 16) & 0xff);
    }
    bytes.append(rowBytes - pWidth * 3, '\0');
  }
  return bytes;
}

}  // namespace velora::report::testing
