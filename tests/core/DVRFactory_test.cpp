/*
 * Checks that NewNetDVR makes a THXNetDVR for type code 10 and a THikNetDVR for the other codes
 * tried, with TypeCode set to the adapter's own constant.
 */
#include "core/DVRFactory.h"

#include <gtest/gtest.h>

#include "core/HXNetDVRCore.h"
#include "core/HikNetDVRCore.h"

TEST(DVRFactory, TheTypeCodeChoosesTheAdapter) {
  for (int code : {0, 1, 9, 10, 11, 28, 32, 37}) {
    auto a = NewNetDVR(code, false);
    ASSERT_NE(a, nullptr) << code;
    if (code == 10) {
      EXPECT_NE(dynamic_cast<THXNetDVR*>(a.get()), nullptr);
      EXPECT_EQ(a->TypeCode, HXTypeCode);
    } else {
      EXPECT_NE(dynamic_cast<THikNetDVR*>(a.get()), nullptr) << code;
      EXPECT_EQ(a->TypeCode, HikTypeCode) << code;
    }
  }
}
