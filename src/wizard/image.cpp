/*
 * Turns picture bytes into a drawable TImage. ReadImage sends bytes whose first visible character
 * is '<' to the SVG parser and all others to GDI+ through a memory stream. It wraps the result in
 * a class whose Draw scales it to the rectangle it is given. StartGdiPlus must run before any
 * bitmap is read or drawn.
 */
#include "wizard/image.h"

#include <objidl.h>
#include <shlwapi.h>
// GDI+ needs min/max in scope; the project builds with NOMINMAX.
#include "wizard/gdi_plus.h"

#include "foundation/errors.h"
#include "wizard/svg.h"

namespace ferry::wizard {

namespace {

class TBitmapImage : public TImage {
 public:
  explicit TBitmapImage(std::unique_ptr<Gdiplus::Bitmap> bitmap) : FBitmap(std::move(bitmap)) {}
  void Draw(HDC dc, const RECT& rect) override {
    Gdiplus::Graphics graphics(dc);
    // Bicubic filtering with a half-pixel offset keeps a scaled bitmap smooth and lined up with
    // the rectangle's edges.
    graphics.SetInterpolationMode(Gdiplus::InterpolationModeHighQualityBicubic);
    graphics.SetPixelOffsetMode(Gdiplus::PixelOffsetModeHalf);
    graphics.DrawImage(FBitmap.get(), Gdiplus::Rect(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top));
  }

 private:
  std::unique_ptr<Gdiplus::Bitmap> FBitmap;
};

class TSvgImage : public TImage {
 public:
  explicit TSvgImage(std::unique_ptr<TSvgDocument> document) : FDocument(std::move(document)) {}
  void Draw(HDC dc, const RECT& rect) override {
    Gdiplus::Graphics graphics(dc);
    FDocument->Draw(graphics, static_cast<float>(rect.left), static_cast<float>(rect.top),
                    static_cast<float>(rect.right - rect.left), static_cast<float>(rect.bottom - rect.top));
  }
  std::vector<std::wstring> Warnings() const override { return FDocument->Warnings(); }

 private:
  std::unique_ptr<TSvgDocument> FDocument;
};

bool LooksLikeSvg(const std::string& bytes) {
  // Skips leading blanks and the listed marker bytes; bytes made only of those do not count as
  // SVG.
  size_t start = bytes.find_first_not_of(" \t\r\n\xEF\xBB\xBF");
  return start != std::string::npos && bytes[start] == '<';
}

}  // namespace

void StartGdiPlus() {
  static ULONG_PTR token = 0;
  // The static token makes later calls return at once after a successful start.
  if (token) return;
  Gdiplus::GdiplusStartupInput input;
  Gdiplus::GdiplusStartup(&token, &input, nullptr);
}

std::unique_ptr<TImage> ReadImage(const std::string& bytes) {
  if (bytes.empty()) throw Error(L"The picture is empty.");
  if (LooksLikeSvg(bytes)) return std::make_unique<TSvgImage>(TSvgDocument::Parse(bytes));
  IStream* stream = SHCreateMemStream(reinterpret_cast<const BYTE*>(bytes.data()), static_cast<UINT>(bytes.size()));
  if (!stream) throw Error(L"Out of memory reading a picture.");
  std::unique_ptr<Gdiplus::Bitmap> bitmap(Gdiplus::Bitmap::FromStream(stream));
  stream->Release();
  // A stream GDI+ cannot decode and a bitmap of zero width both end in the same Error.
  if (!bitmap || bitmap->GetLastStatus() != Gdiplus::Ok || bitmap->GetWidth() == 0)
    throw Error(L"The picture is not a PNG or SVG image.");
  return std::make_unique<TBitmapImage>(std::move(bitmap));
}

}  // namespace ferry::wizard
