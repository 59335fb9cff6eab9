// The text the picture is written with: UTF-8 decoded the way Unicode recommends, fallback
// faces for what the first lacks, and titles shortened at a character with an ellipsis.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "toolkit/draw/font.h"

namespace vastrel::test::renderer {
namespace {

using vastrel::toolkit::decodeUtf8;
using vastrel::toolkit::encodeUtf8;
using vastrel::toolkit::Font;
using vastrel::toolkit::FontStack;

// One row of the decoding table. The name becomes part of the test's name, so it must be unique
// and made of letters, digits and underscores.
struct Utf8Case {
  const char* name;
  // Filled from plain string literals, which end at the first zero byte; a case with a NUL inside
  // would need an explicit length.
  std::string bytes;
  std::u32string expected;
};

// GoogleTest finds this function by argument-dependent lookup, so it must stay in the namespace of
// Utf8Case. It prints the name in place of the raw, possibly ill-formed bytes.
void PrintTo(const Utf8Case& c, std::ostream* os) { *os << c.name; }

class Utf8 : public ::testing::TestWithParam<Utf8Case> {};

// One U+FFFD per maximal ill-formed subsequence: what follows a bad byte is never swallowed.
TEST_P(Utf8, DecodesAndReplacesEachBadStretchOnce) { EXPECT_EQ(decodeUtf8(GetParam().bytes), GetParam().expected); }

// The number of U+FFFD depends on how far a sequence was valid. E2 82 is a good start of three
// bytes, so cutting it there gives one. After E0 only A0 to BF may follow, so E0 80 AF fails at
// once and each byte gives its own. In C3 C3 A9 the second C3 is not eaten by the first and still
// decodes to U+00E9. Some literals are split because a hex escape takes all hex digits after it:
// "\x80b" would be a single escape.
INSTANTIATE_TEST_SUITE_P(
    Cases, Utf8,
    ::testing::Values(Utf8Case{"Empty", "", U""}, Utf8Case{"Ascii", "Size 0.50", U"Size 0.50"},
                      Utf8Case{"TwoThreeFourBytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xB5", U"\u00E9\u20AC\U0001F3B5"},
                      Utf8Case{"Cyrillic", "\xD0\x9F\xD1\x80\xD0\xB8", U"\u041F\u0440\u0438"},
                      Utf8Case{"Limits", "\x7F\xC2\x80\xEF\xBF\xBF\xF4\x8F\xBF\xBF", U"\u007F\u0080\uFFFF\U0010FFFF"},
                      Utf8Case{"StrayContinuation",
                               "a\x80"
                               "b",
                               U"a\uFFFDb"},
                      Utf8Case{"InvalidBytes", "\xFF\xFE", U"\uFFFD\uFFFD"}, Utf8Case{"CutTwoByte", "\xC3", U"\uFFFD"},
                      Utf8Case{"CutThreeByte", "\xE2\x82 x", U"\uFFFD x"},
                      Utf8Case{"CutFourByteThenAscii",
                               "\xF0\x9F\x8E"
                               "A",
                               U"\uFFFDA"},
                      Utf8Case{"OverlongTwo", "\xC0\xAF", U"\uFFFD\uFFFD"},
                      Utf8Case{"OverlongThree", "\xE0\x80\xAF", U"\uFFFD\uFFFD\uFFFD"},
                      Utf8Case{"Surrogate", "\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD"},
                      Utf8Case{"PastMax", "\xF4\x90\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD"},
                      Utf8Case{"LeadThenLead", "\xC3\xC3\xA9", U"\uFFFD\u00E9"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Utf8, EncodesScalarValuesAndRoundTrips) {
  // Covers encoded lengths of one to four bytes and the highest code point.
  const std::u32string text = U"a\u00E9\u20AC\U0001F3B5\U0010FFFF";
  EXPECT_EQ(decodeUtf8(encodeUtf8(text)), text);
  // A surrogate and a value past U+10FFFF are not scalar values; each becomes EF BF BD, the
  // encoding of U+FFFD. They are given as numbers because a string literal may not name them.
  EXPECT_EQ(encodeUtf8(std::u32string{char32_t{0xD800}, char32_t{0x110000}}), "\xEF\xBF\xBD\xEF\xBF\xBD");
}

// The captions' font and its usual fallback; the tests that draw skip where a system has neither.
const Font& mainFace() { return Font::systemFont("Liberation Sans"); }
const Font& fallbackFace() { return Font::systemFont("DejaVu Sans"); }

TEST(FontStack, EmptyStackDrawsAndMeasuresNothing) {
  // Three bytes are no font, so the stack gets one unusable face and one null pointer and has to
  // cope with both.
  const Font broken(std::vector<unsigned char>{1, 2, 3});
  const FontStack stack({&broken, nullptr});
  EXPECT_FALSE(stack);
  EXPECT_EQ(stack.measure(U"text", 12.0), 0.0);
  EXPECT_TRUE(stack.rasterise(U"text", 12.0).coverage.empty());
  // The text measures 0.0 and so would seem to fit in 1.0, yet the answer is empty because nothing
  // could be drawn.
  EXPECT_EQ(stack.fit(U"text", 12.0, 1.0), U"");
}

TEST(FontStack, MissingGlyphsComeFromTheNextFace) {
  if (!mainFace().valid() || !fallbackFace().valid()) GTEST_SKIP() << "no system fonts";
  // Whatever the first face lacks (Liberation Sans has no U+FFFD), the second draws.
  const char32_t missing = U'\uFFFD';
  // The comparison only means something when the first face lacks the glyph and the second has it.
  if (mainFace().hasGlyph(missing) || !fallbackFace().hasGlyph(missing)) GTEST_SKIP() << "fonts differ from the usual";
  // Both stacks draw the same character at the same size, so equal masks and advances show that
  // the glyph came from the second face.
  const FontStack stacked({&mainFace(), &fallbackFace()});
  const FontStack fallbackOnly({&fallbackFace()});
  const auto a = stacked.rasterise(U"\uFFFD", 20.0);
  const auto b = fallbackOnly.rasterise(U"\uFFFD", 20.0);
  EXPECT_EQ(a.coverage, b.coverage);
  EXPECT_EQ(a.advance, b.advance);
  const FontStack mainOnly({&mainFace()});
  // Rules out that the equality above held merely because both faces draw the same thing.
  EXPECT_NE(mainOnly.rasterise(U"\uFFFD", 20.0).coverage, a.coverage) << "alone, the first face draws its box";
}

TEST(FontStack, MaskHoldsAllTheInkAroundThePen) {
  if (!mainFace().valid()) GTEST_SKIP() << "no system fonts";
  const FontStack stack({&mainFace()});
  // The accent on the first letter reaches high and the other two letters reach below the
  // baseline, so a mask cut at either edge fails here.
  const auto mask = stack.rasterise(U"\u00C9gy", 30.0);
  ASSERT_GT(mask.width, 0);
  // Rows count downwards from the baseline at 0, so ink above it has a negative top. With an
  // ascent of 27, 18.9 is cut to 18 and the top must be below -18.
  EXPECT_LT(mask.top, -static_cast<int>(stack.ascent(30.0) * 0.7)) << "the accent reaches up";
  EXPECT_GT(mask.top + mask.height, 3) << "the descenders reach down";
  EXPECT_NEAR(mask.advance, stack.measure(U"\u00C9gy", 30.0), 1e-9);
  // Ink and advance differ a little through side bearings and whole pixels, hence the tolerance.
  EXPECT_NEAR(mask.width, mask.advance, 4.0);
  int full = 0;
  for (auto c : mask.coverage) full += c == 255;
  EXPECT_GT(full, 20) << "stems are solid";
}

TEST(FontStack, FitKeepsShortTextAndShortensLongTextAtACharacter) {
  if (!mainFace().valid()) GTEST_SKIP() << "no system fonts";
  const FontStack stack({&mainFace(), &fallbackFace()});
  const double size = 20.0;
  const std::u32string text = U"Aufnahme \u00FCber den Fluss \u2014 \u041F\u0440\u0438\u0432\u0435\u0442";
  const double full = stack.measure(text, size);
  // A room of exactly the text's width counts as enough: the limit is inclusive.
  EXPECT_EQ(stack.fit(text, size, full), text);
  EXPECT_EQ(stack.fit(text, size, full + 100), text);
  // From one pixel too few to a small fixed width, so both a slight and a heavy cut are tried.
  for (double room : {full - 1.0, full * 0.5, full * 0.2, 40.0}) {
    const std::u32string fitted = stack.fit(text, size, room);
    // Must stop the test on failure, because back() on an empty string is undefined.
    ASSERT_FALSE(fitted.empty()) << room;
    EXPECT_LE(stack.measure(fitted, size), room);
    ASSERT_EQ(fitted.back(), U'\u2026') << "ends with an ellipsis";
    const std::u32string kept = fitted.substr(0, fitted.size() - 1);
    EXPECT_EQ(text.substr(0, kept.size()), kept) << "a start of the text";
    EXPECT_NE(kept.back(), U' ') << "no space before the ellipsis";
    // The longest that fits: one more character would not.
    std::u32string next = text.substr(0, kept.size() + 1);
    while (!next.empty() && next.back() == U' ') next.pop_back();
    // After "Aufnah" the next candidate is "Aufnahm", which with its ellipsis must be too wide.
    // After "Aufnahme" the next character is a space; trimming it gives the same text again, so
    // there is nothing to compare.
    if (next.size() > kept.size()) {
      EXPECT_GT(stack.measure(next + U"\u2026", size), room) << room;
    }
  }
  EXPECT_EQ(stack.fit(text, size, 1.0), U"") << "not even the ellipsis fits";
}

TEST(FontStack, FitCopesWithHugeTitles) {
  if (!mainFace().valid()) GTEST_SKIP() << "no system fonts";
  const FontStack stack({&mainFace()});
  // The parentheses matter: with braces this would be a string of two characters.
  const std::u32string huge(200000, U'W');
  const std::u32string fitted = stack.fit(huge, 24.0, 1000.0);
  EXPECT_LE(stack.measure(fitted, 24.0), 1000.0);
  // Keeps a result that is far too short, or empty, from passing the width check above.
  EXPECT_GT(fitted.size(), 20u);
  const auto mask = stack.rasterise(huge, 24.0);
  EXPECT_LE(mask.width, 16384 + 64) << "the mask of an endless line stays bounded";
  // The lower bound shows that the line was drawn up to a limit and not given up altogether.
  EXPECT_GT(mask.width, 10000);
}

// The toolkit's captions decode the same way: a bad byte measures as the replacement character.
TEST(Font, BadBytesMeasureAsTheReplacementCharacter) {
  if (!mainFace().valid()) GTEST_SKIP() << "no system fonts";
  // EF BF BD is U+FFFD in UTF-8, so both strings should decode to the same three characters.
  EXPECT_EQ(mainFace().measure("a\xFF"
                               "b",
                               12.0),
            mainFace().measure("a\xEF\xBF\xBD"
                               "b",
                               12.0));
  // Without this check, a decoder that dropped the bad byte on one side and the replacement
  // character on the other would pass.
  EXPECT_NE(mainFace().measure("a\xFF"
                               "b",
                               12.0),
            mainFace().measure("ab", 12.0));
}

}  // namespace
}  // namespace vastrel::test::renderer
