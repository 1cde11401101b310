/*
 * Tests GUID parsing at compile time and at run time, uppercase formatting, the error codes of the
 * string conversions, and comparison by value.
 */
#include "platform/base/Guid.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Because the constant is built by GuidLiteral in a constexpr context, the static_assert below
// checks parsing at compile time.
constexpr GUID kSample = platform::GuidLiteral(u"{6C497D62-8919-413C-82DB-E935FB3EC584}");

TEST(Guid, ParsesEveryField) {
  static_assert(kSample.Data1 == 0x6C497D62u && kSample.Data2 == 0x8919u &&
                kSample.Data3 == 0x413Cu);
  EXPECT_EQ(kSample.Data4[0], 0x82u);
  EXPECT_EQ(kSample.Data4[1], 0xDBu);
  // Data4 holds the last two groups as eight bytes in text order: 82 and DB first, and the last
  // pair of the final group at index 7.
  EXPECT_EQ(kSample.Data4[7], 0x84u);
}

TEST(Guid, TextRoundTripsInUpperCaseAndParsesEitherCase) {
  EXPECT_EQ(platform::FormatGuid(kSample), u"{6C497D62-8919-413C-82DB-E935FB3EC584}");
  EXPECT_EQ(platform::ParseGuid(u"{6c497d62-8919-413c-82db-e935fb3ec584}"), kSample);
  EXPECT_EQ(platform::FormatGuid(IID_NULL), u"{00000000-0000-0000-0000-000000000000}");
}

TEST(Guid, RejectsMalformedTexts) {
  // Besides the empty text, each text breaks a valid one in one way: braces missing, one digit
  // short, one digit extra, a hyphen moved, a non-hex digit, or the wrong brackets.
  for (const char16_t* text :
       {u"", u"6C497D62-8919-413C-82DB-E935FB3EC584", u"{6C497D62-8919-413C-82DB-E935FB3EC58}",
        u"{6C497D62-8919-413C-82DB-E935FB3EC5845}", u"{6C497D62-8919-413C-82DBE-935FB3EC584}",
        u"{6C497D62-8919-413C-82DB-E935FB3EC58G}", u"(6C497D62-8919-413C-82DB-E935FB3EC584)"}) {
    // The streamed length tells which text failed.
    EXPECT_FALSE(platform::ParseGuid(text)) << std::u16string(text).size();
  }
}

TEST(Guid, StringConversionReportsErrors) {
  IID iid{};
  EXPECT_EQ(IIDFromString(u"{6C497D62-8919-413C-82DB-E935FB3EC584}", &iid), S_OK);
  EXPECT_EQ(iid, kSample);
  IID untouched = kSample;
  EXPECT_EQ(IIDFromString(u"{nonsense}", &untouched), E_INVALIDARG);
  // A failed parse must leave the output unchanged.
  EXPECT_EQ(untouched, kSample);
  EXPECT_EQ(IIDFromString(nullptr, &iid), E_POINTER);
  EXPECT_EQ(CLSIDFromString(u"{6C497D62-8919-413C-82DB-E935FB3EC584}", nullptr), E_POINTER);
}

TEST(Guid, ComparesByValue) {
  GUID other = kSample;
  EXPECT_EQ(other, kSample);
  other.Data4[7] = 0x85;
  EXPECT_NE(other, kSample);
  // The values differ only in the last byte, 0x84 < 0x85, which orders them.
  EXPECT_LT(kSample, other);
}

}  // namespace
