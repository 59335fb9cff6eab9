// The picture: the width scale against out-of-phase passages, curve tops inside the panel,
// titles in UTF-8 that fit, and files with nothing or almost nothing in them.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "tools/render/field_recorder.h"
#include "tools/render/plot.h"

namespace vastrel::test::renderer {
namespace {

using vastrel::render::Canvas;
using vastrel::render::Color;
using vastrel::render::FieldRecorder;
using vastrel::render::PlotBox;
using vastrel::render::PlotCaptions;
using vastrel::render::PlotFonts;

// Signals count in frames at this rate: 5 * kRate is 40000 frames, five seconds.
constexpr int kRate = 8000;

// One frame of the dry input together with the widened output that belongs to it.
struct Frame {
  float inLeft;
  float inRight;
  float outLeft;
  float outRight;
};

/// A recorder fed the way the renderer feeds it, one chunk at a time.
FieldRecorder record(std::int64_t frames, const std::function<Frame(std::int64_t)>& signal) {
  // The total length is given up front and the frames follow in chunks of 1000, the last one
  // shorter: 8100 frames make eight full chunks and one of 100. With zero frames the loop is
  // skipped, yet finish() still runs.
  FieldRecorder field(frames, kRate);
  std::vector<float> il, ir, ol, orr;
  for (std::int64_t start = 0; start < frames; start += 1000) {
    const std::int64_t n = std::min<std::int64_t>(1000, frames - start);
    il.resize(static_cast<std::size_t>(n));
    ir.resize(il.size());
    ol.resize(il.size());
    orr.resize(il.size());
    for (std::int64_t i = 0; i < n; ++i) {
      const Frame f = signal(start + i);
      il[static_cast<std::size_t>(i)] = f.inLeft;
      ir[static_cast<std::size_t>(i)] = f.inRight;
      ol[static_cast<std::size_t>(i)] = f.outLeft;
      orr[static_cast<std::size_t>(i)] = f.outRight;
    }
    field.add(il.data(), ir.data(), ol.data(), orr.data(), n);
  }
  field.finish();
  return field;
}

/// Mid and side of given sizes, at two unrelated frequencies so their RMS are what they say.
Frame midSide(std::int64_t frame, double dryMid, double drySide, double wideMid, double wideSide) {
  // A sine times the square root of two has an RMS of 1, so the arguments are the RMS values
  // themselves. Over 400 frames 220 Hz makes 11 cycles and 370 Hz makes 18.5, so both are exact
  // over such a stretch too.
  const double t = static_cast<double>(frame) / kRate;
  const double m = std::sin(2 * M_PI * 220 * t) * std::sqrt(2.0);
  const double s = std::sin(2 * M_PI * 370 * t) * std::sqrt(2.0);
  // Left is mid plus side and right is mid minus side, so half the sum gives back the mid and half
  // the difference the side. Sizes of 0.3 and 0.15 therefore mean a width of 0.5.
  return {static_cast<float>(dryMid * m + drySide * s), static_cast<float>(dryMid * m - drySide * s),
          static_cast<float>(wideMid * m + wideSide * s), static_cast<float>(wideMid * m - wideSide * s)};
}

/// Five seconds whose widened width swings between 0.2 and 0.8; a passage can be put in.
Frame music(std::int64_t frame) {
  const double t = static_cast<double>(frame) / kRate;
  // The swing takes two seconds, so the width peaks at 0.8 at 0.5, 2.5 and 4.5 seconds.
  return midSide(frame, 0.3, 0.03, 0.3, 0.3 * (0.5 + 0.3 * std::sin(2 * M_PI * 0.5 * t)));
}

// Replaces the peak of music() at 2.5 seconds but keeps those at 0.5 and 4.5, so the widest
// ordinary window is the same with and without the passage.
bool inPassage(std::int64_t frame) { return frame >= 2 * kRate && frame < 3 * kRate; }

// ---------------------------------------------------------------------------------------------
// The numbers behind the curve.

TEST(WidthCurves, NearAntiPhaseIsPinnedAndLeavesTheScaleAlone) {
  const FieldRecorder plain = record(5 * kRate, music);
  // One second where the widened output is nearly all side: mid at -60 dB below it.
  const FieldRecorder nearAnti =
      record(5 * kRate, [](std::int64_t f) { return inPassage(f) ? midSide(f, 0.3, 0.03, 0.0003, 0.3) : music(f); });
  const auto clean = vastrel::render::widthCurves(plain, 370);
  const auto curves = vastrel::render::widthCurves(nearAnti, 370);
  float largest = 0.0f;
  for (float v : clean.wide) largest = std::max(largest, v);
  EXPECT_GT(clean.top, largest) << "room above the highest peak";
  EXPECT_LT(clean.top, largest * 1.5f) << "and not much more";
  EXPECT_EQ(curves.top, clean.top) << "a passage far out of phase does not stretch the scale";
  int pinned = 0;
  for (std::size_t i = 0; i < curves.wide.size(); ++i) {
    const double t = curves.pointTime(i);
    ASSERT_FALSE(std::isnan(curves.wide[i])) << "no gap at " << t;
    if (t > 2.05 && t < 2.95) {
      EXPECT_GT(curves.wide[i], curves.top) << t;
      ++pinned;
    }
    if (t < 1.95 || t > 3.05) {
      EXPECT_LE(curves.wide[i], curves.top) << t;
    }
  }
  EXPECT_GT(pinned, 10);
}

struct CurveCase {
  const char* name;
  std::int64_t frames;
  std::function<Frame(std::int64_t)> signal;
  std::size_t points;
  float value;  // of the first widened point; NaN: silent
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of the raw
// bytes of the struct.
void PrintTo(const CurveCase& c, std::ostream* os) { *os << c.name; }

class WidthCurveCases : public ::testing::TestWithParam<CurveCase> {};

TEST_P(WidthCurveCases, ValueOfEachKindOfWindow) {
  const CurveCase& c = GetParam();
  const auto curves = vastrel::render::widthCurves(record(c.frames, c.signal), 370);
  ASSERT_EQ(curves.wide.size(), c.points);
  ASSERT_EQ(curves.dry.size(), c.points);
  EXPECT_TRUE(std::isfinite(curves.top) && curves.top > 0.0f);
  if (c.points == 0) return;
  if (std::isnan(c.value)) {
    EXPECT_TRUE(std::isnan(curves.wide[0]));
  } else if (std::isinf(c.value)) {
    EXPECT_TRUE(std::isinf(curves.wide[0]) && curves.wide[0] > 0) << curves.wide[0];
  } else {
    EXPECT_NEAR(curves.wide[0], c.value, 0.02f);
  }
  // The point of a window sits in the middle of the part of it the file covers.
  EXPECT_NEAR(curves.pointTime(c.points - 1),
              0.5 * (static_cast<double>(c.points - 1) * curves.pointSeconds + curves.seconds), 1e-12);
}

// The counts amount to one point per 400 frames: 8000 frames give 20, and 100 more open a 21st
// window that is only a quarter full. That one runs from 1.0 to 1.0125 seconds, so its point
// belongs at 1.00625.
INSTANTIATE_TEST_SUITE_P(
    Cases, WidthCurveCases,
    ::testing::Values(CurveCase{"Mono", kRate, [](std::int64_t f) { return midSide(f, 0.3, 0.0, 0.3, 0.0); }, 20, 0.0f},
                      CurveCase{"Wide", kRate, [](std::int64_t f) { return midSide(f, 0.3, 0.0, 0.3, 0.15); }, 20,
                                0.5f},
                      // L = -R exactly: no mid at all, the widest there is, not a hole in the curve.
                      CurveCase{"AntiPhase", kRate, [](std::int64_t f) { return midSide(f, 0.3, 0.0, 0.0, 0.3); }, 20,
                                std::numeric_limits<float>::infinity()},
                      CurveCase{"Silence", kRate,
                                [](std::int64_t) {
                                  // Neither mid nor side: the ratio is undefined, so the point is
                                  // NaN, whereas side without mid is infinite.
                                  return Frame{0, 0, 0, 0};
                                },
                                20, std::nanf("")},
                      CurveCase{"Empty", 0,
                                [](std::int64_t) {
                                  // Never called, as there are no frames; it only fills the field.
                                  return Frame{0, 0, 0, 0};
                                },
                                0, 0.0f},
                      CurveCase{"OneFrame", 1,
                                [](std::int64_t) {
                                  // Output mid is (0.6 + 0.2) / 2 = 0.4 and side (0.6 - 0.2) / 2 =
                                  // 0.2, which gives the width 0.5.
                                  return Frame{0.5f, 0.3f, 0.6f, 0.2f};
                                },
                                1, 0.5f},
                      CurveCase{"LastWindowShort", kRate + 100,
                                [](std::int64_t f) { return midSide(f, 0.3, 0.0, 0.3, 0.0); }, 21, 0.0f}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// The pixels.

bool near(Color a, Color b, int tolerance) {
  // Every channel has to be within the tolerance by itself; one that is too far off is enough to
  // tell two colours apart.
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

/// Rows of the panel's columns [x0, x1) where the colour shows, top first; -1 where it does not.
std::vector<int> topmost(const Canvas& canvas, const PlotBox& box, Color color, int x0, int x1) {
  // Entry i of the result belongs to column x0 + i. The inner loop stops at the first match from
  // above, so it reports the upper edge of the curve and ignores what lies below.
  std::vector<int> rows;
  for (int x = x0; x < x1; ++x) {
    int found = -1;
    for (int y = static_cast<int>(box.y); y < static_cast<int>(box.bottom()) && found < 0; ++y) {
      if (near(canvas.pixel(x, y), color, 12)) found = y;
    }
    rows.push_back(found);
  }
  return rows;
}

// Counts matching pixels over a whole panel, with the right and bottom edges excluded.
int countNear(const Canvas& canvas, const PlotBox& box, Color color, int tolerance) {
  int count = 0;
  for (int y = static_cast<int>(box.y); y < static_cast<int>(box.bottom()); ++y) {
    for (int x = static_cast<int>(box.x); x < static_cast<int>(box.right()); ++x)
      count += near(canvas.pixel(x, y), color, tolerance);
  }
  return count;
}

int timeColumn(double t, double seconds) {
  const PlotBox& box = vastrel::render::kWidthPanel;
  return static_cast<int>(box.x + t / seconds * box.width);
}

// Shared by tests that never look at the text.
const PlotCaptions kCaptions{"test.wav", "Size 0.50", 0.9, 0.5};

TEST(FieldPlot, OutOfPhasePassageRunsAlongTheTopWithoutAGapAndIsMarked) {
  const FieldRecorder field = record(5 * kRate, [](std::int64_t f) {
    return inPassage(f) ? midSide(f, 0.3, 0.03, 0.0, 0.3) : music(f);  // exact anti-phase: mid silent
  });
  const Canvas canvas = vastrel::render::drawFieldPlot(field, kCaptions, PlotFonts{});
  const PlotBox& box = vastrel::render::kWidthPanel;
  const auto rows = topmost(canvas, box, vastrel::render::kWideColor, timeColumn(2.1, 5.0), timeColumn(2.9, 5.0));
  for (int row : rows) {
    ASSERT_GE(row, 0) << "the curve is drawn all through the passage";
    EXPECT_LE(row, static_cast<int>(box.y) + 4) << "at the top of the scale";
  }
  int marked = 0;
  for (int x = timeColumn(2.1, 5.0); x < timeColumn(2.9, 5.0); ++x) {
    bool red = false;
    for (int y = static_cast<int>(box.y); y < static_cast<int>(box.y) + 9; ++y) {
      const Color c = canvas.pixel(x, y);
      red |= c.r > c.g + 40 && c.r > c.b + 40 && !near(c, vastrel::render::kWideColor, 40);
    }
    marked += red;
  }
  EXPECT_GT(marked, timeColumn(2.9, 5.0) - timeColumn(2.1, 5.0) - 4) << "the passage is marked out of phase";
  // Elsewhere the strip is not there.
  for (int x : {timeColumn(0.5, 5.0), timeColumn(4.5, 5.0)}) {
    for (int y = static_cast<int>(box.y) + 1; y < static_cast<int>(box.y) + 8; ++y) {
      const Color c = canvas.pixel(x, y);
      EXPECT_FALSE(c.r > c.g + 40 && c.r > c.b + 40) << x << "," << y;
    }
  }
}

TEST(FieldPlot, CurveTopsStayInsideThePanel) {
  // The widest window is the top of the data: it must be drawn whole, below the frame.
  for (double peak : {0.5, 1.0, 2.0, 2.9}) {
    const FieldRecorder field = record(5 * kRate, [peak](std::int64_t f) {
      const double t = static_cast<double>(f) / kRate;
      return midSide(f, 0.3, 0.03, 0.3, 0.3 * peak * (0.6 + 0.4 * std::sin(2 * M_PI * 0.5 * t)));
    });
    const Canvas canvas = vastrel::render::drawFieldPlot(field, kCaptions, PlotFonts{});
    const PlotBox& box = vastrel::render::kWidthPanel;
    const auto rows = topmost(canvas, box, vastrel::render::kWideColor, static_cast<int>(box.x) + 2,
                              static_cast<int>(box.right()) - 2);
    int highest = static_cast<int>(box.bottom());
    for (int row : rows) {
      if (row >= 0) highest = std::min(highest, row);
    }
    EXPECT_GE(highest, static_cast<int>(box.y) + 3) << "peak " << peak << ": the line's top is not cut by the frame";
    EXPECT_LE(highest, static_cast<int>(box.y + 0.25f * box.height)) << "peak " << peak << ": the scale fits the data";
  }
}

TEST(FieldPlot, EmptyFileDrawsEmptyPanels) {
  const FieldRecorder field = record(0, [](std::int64_t) { return Frame{}; });
  const PlotFonts fonts = vastrel::render::findPlotFonts();
  const Canvas canvas =
      vastrel::render::drawFieldPlot(field, {"empty.wav", "Size 0.50", std::nan(""), std::nan("")}, fonts);
  EXPECT_EQ(canvas.width(), vastrel::render::kPlotWidth);
  EXPECT_EQ(canvas.height(), vastrel::render::kPlotHeight);
  for (const PlotBox& box : {vastrel::render::kDryPanel, vastrel::render::kWidePanel, vastrel::render::kWidthPanel}) {
    EXPECT_EQ(countNear(canvas, box, vastrel::render::kDryColor, 40), 0);
    EXPECT_EQ(countNear(canvas, box, vastrel::render::kWideColor, 40), 0);
    if (!fonts.regular) continue;
    // A note in the middle says why the panel is empty.
    int ink = 0;
    for (int y = static_cast<int>(box.centreY()) - 10; y < static_cast<int>(box.centreY()) + 10; ++y) {
      for (int x = static_cast<int>(box.x) + 60; x < static_cast<int>(box.right()) - 60; ++x) {
        const Color c = canvas.pixel(x, y);
        ink += c.r < 150 && c.g < 150 && c.b < 150;
      }
    }
    EXPECT_GT(ink, 20);
  }
}

TEST(FieldPlot, OneFrameShowsItsDotsAndItsPoint) {
  const FieldRecorder field = record(1, [](std::int64_t) { return Frame{0.2f, 0.1f, 0.25f, 0.05f}; });
  const Canvas canvas = vastrel::render::drawFieldPlot(field, kCaptions, PlotFonts{});
  EXPECT_GT(countNear(canvas, vastrel::render::kDryPanel, vastrel::render::kDryColor, 10), 4)
      << "a dot, not a lone faint pixel";
  EXPECT_GT(countNear(canvas, vastrel::render::kWidePanel, vastrel::render::kWideColor, 10), 4);
  const PlotBox& box = vastrel::render::kWidthPanel;
  // One window, as long as the file: its point in the middle of the time axis.
  const auto rows = topmost(canvas, box, vastrel::render::kWideColor, static_cast<int>(box.centreX()) - 2,
                            static_cast<int>(box.centreX()) + 3);
  EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [](int r) { return r >= 0; }));
  EXPECT_GT(countNear(canvas, box, vastrel::render::kWideColor, 10), 4);
}

// A widened cloud whose outer dots lie past the scale's percentile: they are drawn on the panel's
// edge, not cut away by its frame.
TEST(FieldPlot, TheWidenedCloudIsNotCutByItsFrame) {
  const FieldRecorder field = record(kRate, [](std::int64_t f) {
    const float dry = 0.3f * static_cast<float>(std::sin(0.01 * static_cast<double>(f)));
    // One frame in five thousand swings far to the side.
    const float side = f % 5000 == 0 ? 3.0f : 0.05f * static_cast<float>(std::sin(0.037 * static_cast<double>(f)));
    return Frame{dry, dry, dry + side, dry - side};
  });
  const Canvas canvas = vastrel::render::drawFieldPlot(field, kCaptions, PlotFonts{});
  const PlotBox& box = vastrel::render::kWidePanel;
  int onTheEdge = 0;
  for (int y = static_cast<int>(box.y); y < static_cast<int>(box.bottom()); ++y) {
    for (int x : {static_cast<int>(box.x) + 1, static_cast<int>(box.x) + 2, static_cast<int>(box.right()) - 3,
                  static_cast<int>(box.right()) - 2}) {
      const Color c = canvas.pixel(x, y);
      // Orange-ish: the widened colour blended onto the panel.
      onTheEdge += c.r > c.b + 40;
    }
  }
  EXPECT_GT(onTheEdge, 0) << "the far dots show on the panel's edge";
}

/// Columns holding dark ink in the title's rows.
std::pair<int, int> titleInk(const Canvas& canvas) {
  // Both stay -1 when no column has ink. A column counts as soon as one pixel in rows 18 to 57 is
  // dark in all three channels, hence the break.
  int first = -1;
  int last = -1;
  for (int x = 0; x < canvas.width(); ++x) {
    for (int y = 18; y < 58; ++y) {
      const Color c = canvas.pixel(x, y);
      if (c.r < 128 && c.g < 128 && c.b < 128) {
        if (first < 0) first = x;
        last = x;
        break;
      }
    }
  }
  return {first, last};
}

TEST(FieldPlot, TitlesInUtf8FitThePicture) {
  const PlotFonts fonts = vastrel::render::findPlotFonts();
  if (!fonts.bold) GTEST_SKIP() << "no system fonts";
  const FieldRecorder field = record(kRate, music);
  auto titled = [&](const std::string& title) {
    return titleInk(vastrel::render::drawFieldPlot(field, {title, "Size 0.50", 0.9, 0.5}, fonts));
  };
  std::string longTitle;
  for (int i = 0; i < 30; ++i)
    longTitle +=
        "\xC3\x9C"
        "berlange Aufnahme \xD0\x9F\xD1\x80\xD0\xB8 ";
  const auto [first, last] = titled(longTitle);
  EXPECT_NEAR(first, 40, 3);
  EXPECT_LE(last, vastrel::render::kPlotWidth - 40) << "shortened to the margin";
  EXPECT_GT(last, vastrel::render::kPlotWidth - 120) << "and using the room there is";
  // Bad bytes show as replacement characters, each one widening the title, never cutting it.
  const int plain = titled("ab").second;
  const int bad = titled(
                      "a\xFF\xFE"
                      "b")
                      .second;
  EXPECT_GT(bad, plain + 10);
}

}  // namespace
}  // namespace vastrel::test::renderer
