#pragma once
// A moment from its calendar parts, for the tables of the date and time tests:
//   velora::testing::At(2024, 3, 5, 14, 7)   // 05/03/2024 14:07:00.000

#include <velora/platform/tdatetime.h>

namespace velora::testing {

inline TDateTime At(int pInYear, int pInMonth, int pInDay, int pInHour = 0, int pInMinute = 0,
                    int pInSecond = 0, int pInMilliSecond = 0) {
  return CombineDateTime(EncodeDate(pInYear, pInMonth, pInDay),
                         EncodeTime(pInHour, pInMinute, pInSecond, pInMilliSecond));
}

}  // namespace velora::testing
