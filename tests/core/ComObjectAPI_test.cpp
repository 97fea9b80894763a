/*
 * Checks three things: that bytes put into a byte array variant come back unchanged, which lengths
 * and variants are refused, and how a missing COM server fails. A variant is initialised, filled,
 * read and then released with FreeByteArrayVariant, which leaves it VT_EMPTY with a null array, so
 * the same variable can be filled again.
 */
#include "core/ComObjectAPI.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <vector>

namespace {

// Counts up from 1 and wraps after 255, so 4096 bytes repeat every 256. The first byte is 1 and
// cannot be mistaken for the 0xEE filler used below.
std::vector<BYTE> Bytes(std::size_t n) {
  std::vector<BYTE> b(n);
  std::iota(b.begin(), b.end(), BYTE(1));
  return b;
}

TEST(ComObjectAPI, BytesGoIntoAByteArrayVariantAndComeBackUnchanged) {
  struct Case {
    LONG written, read;
    bool readOk;
  } cases[] = {
      {0, 0, true},        // an array of no bytes
      {40, 20, true},      // the first 20 of 40
      {4096, 4096, true},  // all of it
      {10, 11, false},     // more than the array holds
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.written);
    const auto source = Bytes(static_cast<std::size_t>(c.written));
    VARIANT v;
    VariantInit(&v);
    ASSERT_TRUE(COMObjectSetData(source.data(), c.written, &v));
    ASSERT_EQ(v.vt, VT_ARRAY | VT_UI1);
    ASSERT_NE(v.parray, nullptr);
    EXPECT_EQ(v.parray->cElements, DWORD(c.written));

    // One guard byte lies past the requested length: a read of 20 gets 21 bytes, and back[20] must
    // stay 0xEE.
    std::vector<BYTE> back(static_cast<std::size_t>(c.read) + 1, 0xEE);
    EXPECT_EQ(COMObjectGetData(back.data(), c.read, v) != FALSE, c.readOk);
    if (c.readOk) {
      EXPECT_TRUE(std::equal(source.begin(), source.begin() + c.read, back.begin()));
    } else {
      EXPECT_EQ(back[0], 0xEE) << "nothing copied";
    }
    EXPECT_EQ(back.back(), 0xEE) << "nothing past the length";
    FreeByteArrayVariant(v);
    EXPECT_EQ(v.vt, VT_EMPTY);
    EXPECT_EQ(v.parray, nullptr);
  }
}

TEST(ComObjectAPI, LengthsThatDescribeNoBytesAreRefusedInsteadOfCopied) {
  const auto source = Bytes(8);
  VARIANT v;
  VariantInit(&v);
  EXPECT_FALSE(COMObjectSetData(source.data(), -1, &v));
  EXPECT_EQ(v.parray, nullptr);
  EXPECT_FALSE(COMObjectSetData(nullptr, 5, &v));
  EXPECT_EQ(v.parray, nullptr);
  EXPECT_FALSE(COMObjectSetData(source.data(), 8, nullptr));
  EXPECT_TRUE(COMObjectSetData(nullptr, 0, &v));
  FreeByteArrayVariant(v);

  ASSERT_TRUE(COMObjectSetData(source.data(), 8, &v));
  BYTE out[8] = {};
  EXPECT_FALSE(COMObjectGetData(out, -1, v));
  EXPECT_FALSE(COMObjectGetData(nullptr, 4, v));
  EXPECT_TRUE(COMObjectGetData(nullptr, 0, v));
  FreeByteArrayVariant(v);

  // Variants that hold no byte array.
  VARIANT empty;
  VariantInit(&empty);
  // A length of 0 succeeds above on a byte array but fails here, so the variant's type counts even
  // when nothing is to be copied.
  EXPECT_FALSE(COMObjectGetData(out, 0, empty));
  EXPECT_FALSE(COMObjectGetData(out, 4, VariantFromULong(0x01020304)));
}

TEST(ComObjectAPI, AServerThatCannotBeFoundIsNeitherRegisteredNorMade) {
  EXPECT_FALSE(RegisterComServer("NoSuchServer.dll"));
  // Starts non-null so that the check below proves the failure path clears the caller's pointer.
  void* object = reinterpret_cast<void*>(1);
  EXPECT_EQ(CreateComObject("NoSuchServer.dll", GUID{}, GUID{}, &object), CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(object, nullptr);
}

}  // namespace
