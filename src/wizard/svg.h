#pragma once
// A small SVG drawer for the wizard's icons: the platform's XML parser (MSXML) reads the document into a
// tree of elements, GDI+ draws it anti-aliased at whatever size it is asked for. It knows paths (every
// command, arcs included), the basic shapes, groups, transforms, the viewBox with preserveAspectRatio,
// fill and stroke with their opacities, widths, caps and joins, and linear and radial gradients. Elements
// it does not know are left out and named once in Warnings(); damaged path data is drawn up to the fault.
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Gdiplus {
class Graphics;
}

namespace ferry::wizard {

struct TSvgElement {
  std::wstring Name;
  std::map<std::wstring, std::wstring> Attributes;  // the style attribute's declarations merged in
  std::vector<TSvgElement> Children;
  std::wstring Attr(const std::wstring& name, const std::wstring& def = L"") const;
};

class TSvgDocument {
 public:
  // Raises an Error when the bytes are not XML with an <svg> root element.
  static std::unique_ptr<TSvgDocument> Parse(const std::string& bytes);
  // Draws the picture into the rectangle (its viewport), in device pixels.
  void Draw(Gdiplus::Graphics& graphics, float x, float y, float width, float height);
  // One line for each kind of thing that was left out (unknown elements, damaged path data).
  const std::vector<std::wstring>& Warnings() const { return FWarnings; }

 private:
  TSvgElement FRoot;
  std::map<std::wstring, const TSvgElement*> FIds;
  std::vector<std::wstring> FWarnings;
  void Warn(const std::wstring& text);
  void Index(const TSvgElement& element);
  // Names what will be left out before anything is drawn.
  void Survey(const TSvgElement& element);
  struct TStyle;
  void DrawElement(Gdiplus::Graphics& graphics, const TSvgElement& element, const TStyle& parent, const void* matrix);
};

}  // namespace ferry::wizard
