#pragma once
// Pictures of the pages: PNG through GDI+, SVG through the wizard's own drawer. Both are drawn at the
// rectangle's real pixel size, so icons stay sharp at every DPI.
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

namespace ferry::wizard {

class TImage {
 public:
  virtual ~TImage() = default;
  virtual void Draw(HDC dc, const RECT& rect) = 0;
  // What of the picture will not be drawn, one line each.
  virtual std::vector<std::wstring> Warnings() const { return {}; }
};

// GDI+ for the process; call once on the main thread before the first image.
void StartGdiPlus();
// A PNG (or other GDI+ format) or SVG picture from its bytes; raises an Error naming what is wrong.
std::unique_ptr<TImage> ReadImage(const std::string& bytes);

}  // namespace ferry::wizard
