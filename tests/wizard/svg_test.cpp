// The SVG drawer against pictures of the same files drawn by an independent renderer (librsvg on the
// build machine), within a small tolerance for anti-aliasing.
#include <windows.h>
#include <objbase.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include "wizard/gdi_plus.h"

#include "foundation/errors.h"
#include "wizard/image.h"
#include "wizard/svg.h"

namespace ferry::wizard {
namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

struct TPixels {
  int Size = 0;
  std::vector<COLORREF> Rgb;  // over white
  COLORREF At(int x, int y) const { return Rgb[static_cast<size_t>(y * Size + x)]; }
};

TPixels OverWhite(Gdiplus::Bitmap& bitmap) {
  TPixels pixels;
  pixels.Size = static_cast<int>(bitmap.GetWidth());
  for (int y = 0; y < pixels.Size; ++y)
    for (int x = 0; x < pixels.Size; ++x) {
      Gdiplus::Color c;
      bitmap.GetPixel(x, y, &c);
      auto blend = [&](int channel) { return (channel * c.GetA() + 255 * (255 - c.GetA()) + 127) / 255; };
      pixels.Rgb.push_back(RGB(blend(c.GetR()), blend(c.GetG()), blend(c.GetB())));
    }
  return pixels;
}

// With FERRY_SVG_DUMP set, each drawing is also written as a PNG beside the references, to look at.
void Dump(Gdiplus::Bitmap& bitmap, const std::string& name) {
  if (!getenv("FERRY_SVG_DUMP") || name.empty()) return;
  CLSID png;
  CLSIDFromString(L"{557CF406-1A04-11D3-9A73-0000F81EF32E}", &png);
  std::string path = std::string(FERRY_SVG_REFERENCES) + "/" + name + "-actual.png";
  bitmap.Save(std::wstring(path.begin(), path.end()).c_str(), &png, nullptr);
}

TPixels Draw(const std::string& svg, int size, std::vector<std::wstring>* warnings = nullptr,
             const std::string& dumpName = "") {
  std::unique_ptr<TSvgDocument> document = TSvgDocument::Parse(svg);
  Gdiplus::Bitmap bitmap(size, size, PixelFormat32bppARGB);
  {
    Gdiplus::Graphics graphics(&bitmap);
    graphics.Clear(Gdiplus::Color(0, 255, 255, 255));
    document->Draw(graphics, 0, 0, static_cast<float>(size), static_cast<float>(size));
  }
  if (warnings) *warnings = document->Warnings();
  Dump(bitmap, dumpName);
  return OverWhite(bitmap);
}

class Svg : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    StartGdiPlus();
  }
  static std::string Source(const std::string& name) { return ReadFile(std::string(FERRY_SVG_SOURCES) + "/" + name + ".svg"); }
};

struct TCase {
  const char* Name;
  int Size;
};

class SvgReference : public Svg, public ::testing::WithParamInterface<TCase> {};

// Mean difference per channel, and the share of pixels that differ by more than a quarter in a channel.
// The two renderers place anti-aliased edges and gradient steps a little differently; a missing or
// misplaced shape, a wrong arc or an unpainted gradient lies far outside these bounds.
TEST_P(SvgReference, MatchesTheIndependentRenderer) {
  const TCase& c = GetParam();
  std::string reference = std::string(FERRY_SVG_REFERENCES) + "/" + c.Name + "-" + std::to_string(c.Size) + ".png";
  if (ReadFile(reference).empty()) GTEST_SKIP() << "no reference picture " << reference << " (rsvg-convert missing)";
  std::wstring wide(reference.begin(), reference.end());
  Gdiplus::Bitmap expectedBitmap(wide.c_str());
  ASSERT_EQ(expectedBitmap.GetLastStatus(), Gdiplus::Ok);
  ASSERT_EQ(static_cast<int>(expectedBitmap.GetWidth()), c.Size);
  TPixels expected = OverWhite(expectedBitmap), actual = Draw(Source(c.Name), c.Size, nullptr, std::string(c.Name) + "-" + std::to_string(c.Size));
  double total = 0;
  int distant = 0;
  for (size_t i = 0; i < expected.Rgb.size(); ++i) {
    COLORREF a = expected.Rgb[i], b = actual.Rgb[i];
    int d[3] = {std::abs(GetRValue(a) - GetRValue(b)), std::abs(GetGValue(a) - GetGValue(b)),
                std::abs(GetBValue(a) - GetBValue(b))};
    total += d[0] + d[1] + d[2];
    if (*std::max_element(d, d + 3) > 64) ++distant;
  }
  double mean = total / (3.0 * static_cast<double>(expected.Rgb.size()));
  double distantShare = static_cast<double>(distant) / static_cast<double>(expected.Rgb.size());
  EXPECT_LT(mean, 12.0) << c.Name << " at " << c.Size;
  EXPECT_LT(distantShare, 0.10) << c.Name << " at " << c.Size;
}

INSTANTIATE_TEST_SUITE_P(Icons, SvgReference,
                         ::testing::Values(TCase{"arcs", 64}, TCase{"arcs", 128}, TCase{"gradients", 64},
                                           TCase{"gradients", 96}, TCase{"transforms", 64}, TCase{"transforms", 96},
                                           TCase{"wide", 64}, TCase{"stretched", 64}),
                         [](const auto& info) { return std::string(info.param.Name) + "_" + std::to_string(info.param.Size); });

TEST_F(Svg, UnknownElementsAndDamagedPathDataAreLeftOutWithOneLineEach) {
  std::vector<std::wstring> warnings;
  TPixels pixels = Draw(Source("unknown"), 64, &warnings);
  EXPECT_EQ(pixels.At(32, 20), RGB(0x87, 0x64, 0xb8));  // the rectangle is there
  EXPECT_EQ(pixels.At(32, 50), RGB(255, 255, 255));     // the path up to its fault
  EXPECT_EQ(pixels.At(54, 45), RGB(255, 255, 255));
  ASSERT_EQ(warnings.size(), 3u);
  EXPECT_NE(warnings[0].find(L"<text>"), std::wstring::npos);
  EXPECT_NE(warnings[1].find(L"<foreignObject>"), std::wstring::npos);
  EXPECT_NE(warnings[2].find(L"path data"), std::wstring::npos);
}

TEST_F(Svg, BadDocumentsFailWithAClearMessage) {
  struct {
    const char* Text;
    const wchar_t* Message;
  } cases[] = {
      {"<svg", L"The SVG picture is not well-formed XML."},
      {"<html><body/></html>", L"The picture's root element is not <svg>."},
  };
  for (const auto& c : cases) {
    try {
      TSvgDocument::Parse(c.Text);
      ADD_FAILURE() << c.Text;
    } catch (const Error& e) {
      EXPECT_EQ(e.Message(), c.Message);
    }
  }
  // Neither a PNG nor an SVG.
  EXPECT_THROW(ReadImage("GIF89a not really"), Error);
  EXPECT_THROW(ReadImage(""), Error);
}

TEST_F(Svg, IconsAreDrawnAtTheirPixelSizeNotScaledUp) {
  // A one-unit line drawn at 200 % is two crisp pixels wide, as a vector drawing must be.
  const std::string line =
      R"(<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16" viewBox="0 0 16 16">)"
      R"(<rect x="0" y="7" width="16" height="1" fill="#000"/></svg>)";
  TPixels pixels = Draw(line, 32);
  EXPECT_EQ(pixels.At(10, 13), RGB(255, 255, 255));
  EXPECT_EQ(pixels.At(10, 14), RGB(0, 0, 0));
  EXPECT_EQ(pixels.At(10, 15), RGB(0, 0, 0));
  EXPECT_EQ(pixels.At(10, 16), RGB(255, 255, 255));
}

}  // namespace
}  // namespace ferry::wizard
