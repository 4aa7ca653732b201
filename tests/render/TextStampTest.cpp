// Stamped text against Qt's own drawing of the same text: the same pixels, on single texts in
// every colour the frame uses, over busy backgrounds and across the image's edges, and on
// whole frames of real scenes over several ticks.
#include <gtest/gtest.h>

#include <QGuiApplication>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "bench/LayoutGenerator.h"
#include "core/SimulationCore.h"
#include "render/Canvas.h"
#include "render/SceneRenderer.h"
#include "render/TextStamp.h"
#include "tests/support/ExampleScene.h"
#include "tests/support/FakeClock.h"
#include "tests/support/ImageDifference.h"
#include "tests/support/PixelSupport.h"

namespace kelo::test {
namespace {

// A background of random colours, including the text colours and white.
QImage Noise(int w, int h, uint32_t seed) {
  std::mt19937 random(seed);
  const ColorRef colours[] = {kWhite, kBlack, kRed, kGreen, 0x00808080, 0x00123456};
  QImage image = MakeImage(w, h, kWhite);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) image.setPixel(x, y, ToRgb(colours[random() % std::size(colours)]));
  }
  return image;
}

// The texts the frames draw with stamps: basket numbers and line names.
std::vector<std::string> StampedTexts() {
  std::vector<std::string> texts{"封口", "检量", "L1", "L17", "L1000", "输送线A-3", "Wg,;|_", "10000", "99999"};
  for (int i = 1; i <= 120; ++i) texts.push_back(std::to_string(i));
  return texts;
}

TEST(TextStampTest, TheTextsOfAFrameGetStamps) {
  QFont font = QGuiApplication::font();
  font.setStyleStrategy(QFont::NoAntialias);
  QImage device = MakeImage(4, 4, kWhite);
  const QFontMetrics metrics(font, &device);
  for (const std::string& text : StampedTexts()) {
    const TextStampLookup lookup(font, font.key(), metrics, text);
    ASSERT_NE(lookup.Stamp(), nullptr) << text;
    EXPECT_FALSE(lookup.Stamp()->glyphRuns.empty()) << text;
  }
  // Numbers are painted from rows of bits, so the comparisons with Qt's drawing below check
  // that way of painting too.
  for (const std::string text : {"1", "42", "120", "10000", "99999"}) {
    const TextStampLookup lookup(font, font.key(), metrics, text);
    ASSERT_NE(lookup.Stamp(), nullptr) << text;
    EXPECT_EQ(lookup.Stamp()->cellBits.size(), static_cast<size_t>(lookup.Stamp()->cellHeight)) << text;
  }
  const TextStampLookup list(font, font.key(), metrics, "LK1 x:1.500000  y:1.500000  z:0.000000");
  EXPECT_EQ(list.Stamp(), nullptr);
}

TEST(TextStampTest, SinglePixelsMatchQtsDrawing) {
  constexpr int kW = 90;
  constexpr int kH = 40;
  const QPoint places[] = {{3, 4}, {-4, 10}, {kW - 9, 20}, {30, kH - 6}, {20, -7}, {-30, -30}, {kW, 5}};
  uint32_t seed = 1;
  for (const std::string& text : StampedTexts()) {
    for (const ColorRef colour : {kRed, kGreen, kBlack}) {
      for (const QPoint& place : places) {
        QImage direct = Noise(kW, kH, seed);
        QImage stamped = Noise(kW, kH, seed);
        ++seed;
        Canvas directDc(direct, TextDrawing::kDirect);
        Canvas stampedDc(stamped, TextDrawing::kStamped);
        for (Canvas* dc : {&directDc, &stampedDc}) {
          dc->FillSolid(0, 0, 0, 0, kWhite);
          dc->SetTextColor(colour);
          dc->TextOut(place.x(), place.y(), text);
        }
        ASSERT_EQ(FirstDifference(direct, stamped), "") << text << " at " << place.x() << "," << place.y();
      }
    }
  }
}

// Two canvases made with different application fonts, drawing in turn: the stamps are kept for
// one font at a time, and each canvas must notice when the other has changed it.
TEST(TextStampTest, CanvasesOfTwoFontsDrawingInTurnUseTheirOwnFont) {
  const QFont original = QGuiApplication::font();
  QFont large = original;
  large.setPointSize(original.pointSize() > 0 ? original.pointSize() * 2 : 20);
  QImage small = MakeImage(120, 60, kWhite);
  QImage smallDirect = MakeImage(120, 60, kWhite);
  Canvas smallDc(small);
  Canvas smallDirectDc(smallDirect, TextDrawing::kDirect);
  QGuiApplication::setFont(large);
  QImage big = MakeImage(120, 60, kWhite);
  QImage bigDirect = MakeImage(120, 60, kWhite);
  Canvas bigDc(big);
  Canvas bigDirectDc(bigDirect, TextDrawing::kDirect);
  QGuiApplication::setFont(original);
  for (const char* text : {"42", "L7", "42", "L7", "42"}) {
    for (Canvas* dc : {&smallDc, &smallDirectDc, &bigDc, &bigDirectDc}) dc->TextOut(3, 3, text);
    ASSERT_EQ(FirstDifference(smallDirect, small), "") << text;
    ASSERT_EQ(FirstDifference(bigDirect, big), "") << text;
  }
  EXPECT_NE(FirstDifference(small, big), "");  // the two fonts do differ
}

// Composes the same scene both ways for a number of frames; every frame must be the same.
void ExpectSameFrames(const Scene& start, int frames) {
  FakeClock clock(10'000, 10'000);
  SimulationCore direct(clock);
  SimulationCore stamped(clock);
  direct.SceneUnlocked() = start;
  stamped.SceneUnlocked() = start;
  for (int frame = 0; frame < frames; ++frame) {
    const QImage expected = direct.ComposeWholeFrame(TextDrawing::kDirect).image;
    const QImage actual = stamped.ComposeWholeFrame(TextDrawing::kStamped).image;
    ASSERT_FALSE(expected.isNull());
    ASSERT_EQ(FirstDifference(expected, actual), "") << "frame " << frame;
    clock.Advance(frame % 3 == 0 ? 0 : 120);  // red numbers too: a frame without time
  }
}

TEST(TextStampTest, FramesOfAGeneratedLayoutMatchQtsDrawing) {
  Scene scene;
  GenerateLayout({100, 1000, 3}, scene);
  scene.view.showLine = 12;
  for (std::size_t i = 0; i < scene.lines.size(); i += 3) scene.lines[i].name = "线" + std::to_string(i);
  ExpectSameFrames(scene, 6);
}

TEST(TextStampTest, FramesOfTheExampleLayoutMatchQtsDrawing) {
  Scene scene;
  BuildExampleScene(scene);
  ExpectSameFrames(scene, 12);
}

}  // namespace
}  // namespace kelo::test
