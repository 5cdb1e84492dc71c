/*
 * Reads an SVG picture into a tree of elements and paints a subset of it with GDI+. Parse loads
 * the bytes with MSXML and copies each element's name, attributes and style declarations into
 * TSvgElement. It then indexes the elements by id and surveys the tree for unsupported elements
 * and damaged path data, keeping each warning once. Draw maps the viewBox onto the target
 * rectangle and walks the tree with DrawElement, which carries inherited style and the combined
 * transform down the tree. Each shape becomes a GraphicsPath in device coordinates, which is
 * filled with a solid colour or a gradient found through the id index, then stroked.
 */
#include "wizard/svg.h"

#include <windows.h>
#include <msxml2.h>
#include <objbase.h>

#include <algorithm>
#include <cmath>
#include <cwctype>
#include "wizard/gdi_plus.h"

#include "foundation/errors.h"
#include "foundation/text.h"

namespace ferry::wizard {

using namespace Gdiplus;

namespace {

// π as a float, for converting degrees to radians in transforms and arcs.
constexpr float c_Pi = 3.14159265358979f;

// ---- reading the XML ----

template <class T>
struct ComPtr {
  T* p = nullptr;
  ~ComPtr() {
    if (p) p->Release();
  }
  // Lets a ComPtr be passed where a T** out parameter is expected; it is used here only on new,
  // empty ComPtrs.
  T** operator&() { return &p; }
  T* operator->() const { return p; }
  explicit operator bool() const { return p != nullptr; }
};

// Copies a BSTR by its stored length and frees it, so each BSTR from an MSXML getter passes
// through here once; a null BSTR gives an empty string.
std::wstring Bstr(BSTR text) {
  std::wstring result = text ? std::wstring(text, SysStringLen(text)) : std::wstring();
  SysFreeString(text);
  return result;
}

// Splits a style on ';' and each declaration at its first ':'. "fill: red; stroke:none" sets fill
// to red and stroke to none; a declaration without a colon or with an empty name is skipped.
void MergeStyle(TSvgElement& element, const std::wstring& style) {
  for (const std::wstring& declaration : Split(style, L";")) {
    size_t colon = declaration.find(L':');
    if (colon == std::wstring::npos) continue;
    std::wstring name = Trim(declaration.substr(0, colon));
    if (!name.empty()) element.Attributes[name] = Trim(declaration.substr(colon + 1));
  }
}

// Copies a DOM element and its element children recursively. The base name drops any namespace
// prefix, so xlink:href is stored as href.
TSvgElement ReadElement(IXMLDOMNode* node) {
  TSvgElement element;
  BSTR name = nullptr;
  node->get_baseName(&name);
  element.Name = Bstr(name);
  ComPtr<IXMLDOMNamedNodeMap> attributes;
  if (SUCCEEDED(node->get_attributes(&attributes)) && attributes) {
    long count = 0;
    attributes->get_length(&count);
    std::wstring style;
    for (long i = 0; i < count; ++i) {
      ComPtr<IXMLDOMNode> attribute;
      if (FAILED(attributes->get_item(i, &attribute)) || !attribute) continue;
      BSTR attrName = nullptr, text = nullptr;
      attribute->get_baseName(&attrName);
      attribute->get_text(&text);
      std::wstring key = Bstr(attrName), value = Bstr(text);
      if (key == L"style") style = value;
      else element.Attributes[key] = value;
    }
    // Declarations in style win over the attributes of the same name.
    MergeStyle(element, style);
  }
  ComPtr<IXMLDOMNodeList> children;
  if (SUCCEEDED(node->get_childNodes(&children)) && children) {
    long count = 0;
    children->get_length(&count);
    for (long i = 0; i < count; ++i) {
      ComPtr<IXMLDOMNode> child;
      if (FAILED(children->get_item(i, &child)) || !child) continue;
      DOMNodeType type = NODE_INVALID;
      child->get_nodeType(&type);
      // Only element children are kept; text, comments and processing instructions are dropped.
      if (type == NODE_ELEMENT) element.Children.push_back(ReadElement(child.p));
    }
  }
  return element;
}

// ---- numbers, lengths, colours ----

// Reads SVG numbers as they come in path data and lists: "1.5.5" is two numbers, "-1-2" too.
class TNumberReader {
 public:
  // Holds a reference to the text, so the string must outlive the reader.
  explicit TNumberReader(const std::wstring& text) : FText(text) {}
  void SkipSeparators() {
    while (FPos < FText.size() && (std::iswspace(FText[FPos]) || FText[FPos] == L',')) ++FPos;
  }
  bool AtEnd() {
    SkipSeparators();
    return FPos >= FText.size();
  }
  wchar_t Peek() {
    SkipSeparators();
    return FPos < FText.size() ? FText[FPos] : 0;
  }
  // Callers Peek first, which skips separators and confirms that a character is there.
  wchar_t Take() { return FText[FPos++]; }
  bool Number(float& value) {
    SkipSeparators();
    size_t start = FPos, pos = FPos;
    // A number is an optional sign, digits with at most one dot, and an optional exponent. 'e'
    // counts as an exponent only when a digit follows, so in "2e" the 'e' is left for the caller.
    if (pos < FText.size() && (FText[pos] == L'+' || FText[pos] == L'-')) ++pos;
    bool digits = false, dot = false;
    while (pos < FText.size()) {
      if (std::iswdigit(FText[pos])) digits = true;
      else if (FText[pos] == L'.' && !dot) dot = true;
      else break;
      ++pos;
    }
    // A lone sign or dot is not a number. The position is left where it was, so the caller sees
    // the same character again.
    if (!digits) return false;
    if (pos < FText.size() && (FText[pos] == L'e' || FText[pos] == L'E')) {
      size_t e = pos + 1;
      if (e < FText.size() && (FText[e] == L'+' || FText[e] == L'-')) ++e;
      if (e < FText.size() && std::iswdigit(FText[e])) {
        pos = e;
        while (pos < FText.size() && std::iswdigit(FText[pos])) ++pos;
      }
    }
    // Only the scanned slice is converted, so wcstof cannot read past where the scan stopped.
    value = std::wcstof(FText.substr(start, pos - start).c_str(), nullptr);
    FPos = pos;
    return true;
  }
  // Arc flags may be written without any separator ("a1 1 0 011 1").
  bool Flag(bool& value) {
    SkipSeparators();
    if (FPos < FText.size() && (FText[FPos] == L'0' || FText[FPos] == L'1')) {
      // Exactly one character is taken, so "011" reads as the flags 0 and 1 followed by the number
      // 1.
      value = FText[FPos++] == L'1';
      return true;
    }
    return false;
  }

 private:
  const std::wstring& FText;
  size_t FPos = 0;
};

// Reads numbers up to the first character that cannot start one; anything after it is ignored.
std::vector<float> Numbers(const std::wstring& text) {
  std::vector<float> result;
  TNumberReader reader(text);
  float value;
  while (reader.Number(value)) result.push_back(value);
  return result;
}

// A length; percentages are of `reference`.
float Length(const std::wstring& text, float reference, float def = 0) {
  std::wstring t = Trim(text);
  if (t.empty()) return def;
  // wcstof reads the leading number and ignores any unit, so "12px" gives 12, and "50%" with a
  // reference of 200 gives 100.
  float value = std::wcstof(t.c_str(), nullptr);
  if (t.back() == L'%') return value * reference / 100;
  return value;
}

// None set with no Url means no paint; None cleared with a Url refers to a paint server.
struct TColor {
  bool None = true;
  BYTE R = 0, G = 0, B = 0;
  std::wstring Url;  // a paint server reference, without "#"
};

// Parses a paint or colour value. currentColor returns the colour passed in, and an unknown or
// malformed value gives no paint.
TColor ParseColor(const std::wstring& text, const TColor& current) {
  static const std::map<std::wstring, COLORREF> names = {
      {L"black", RGB(0, 0, 0)},       {L"white", RGB(255, 255, 255)},   {L"red", RGB(255, 0, 0)},
      {L"green", RGB(0, 128, 0)},     {L"lime", RGB(0, 255, 0)},        {L"blue", RGB(0, 0, 255)},
      {L"yellow", RGB(255, 255, 0)},  {L"gray", RGB(128, 128, 128)},    {L"grey", RGB(128, 128, 128)},
      {L"silver", RGB(192, 192, 192)}, {L"orange", RGB(255, 165, 0)},   {L"purple", RGB(128, 0, 128)},
      {L"navy", RGB(0, 0, 128)},      {L"teal", RGB(0, 128, 128)},      {L"maroon", RGB(128, 0, 0)},
      {L"olive", RGB(128, 128, 0)},   {L"aqua", RGB(0, 255, 255)},      {L"cyan", RGB(0, 255, 255)},
      {L"fuchsia", RGB(255, 0, 255)}, {L"magenta", RGB(255, 0, 255)},   {L"darkgray", RGB(169, 169, 169)},
      {L"lightgray", RGB(211, 211, 211)}, {L"steelblue", RGB(70, 130, 180)}, {L"gold", RGB(255, 215, 0)}};
  std::wstring t = Trim(text);
  TColor color;
  if (t.empty() || t == L"none" || t == L"transparent") return color;
  if (t == L"currentColor") return current;
  color.None = false;
  if (t.rfind(L"url(", 0) == 0) {
    size_t hash = t.find(L'#'), close = t.find(L')');
    if (hash != std::wstring::npos && close != std::wstring::npos && close > hash) color.Url = Trim(t.substr(hash + 1, close - hash - 1));
    // The fallback colour after the reference, when there is one, is not used: a missing server paints nothing.
    return color;
  }
  if (t[0] == L'#') {
    std::wstring hex = t.substr(1);
    // Three hex digits each double, so "#f80" becomes "ff8800", giving R 255, G 136 and B 0.
    if (hex.size() == 3) hex = {hex[0], hex[0], hex[1], hex[1], hex[2], hex[2]};
    if (hex.size() != 6) return TColor{};
    unsigned long v = std::wcstoul(hex.c_str(), nullptr, 16);
    color.R = BYTE(v >> 16), color.G = BYTE(v >> 8), color.B = BYTE(v);
    return color;
  }
  if (t.rfind(L"rgb(", 0) == 0) {
    // Each channel goes through Length with a reference of 255, so "50%" gives 127.5, which rounds
    // to 128; every value is clamped to 0..255.
    std::vector<std::wstring> parts = Split(t.substr(4, t.find(L')') - 4), L",");
    BYTE* channels[] = {&color.R, &color.G, &color.B};
    for (size_t i = 0; i < 3 && i < parts.size(); ++i) {
      float v = Length(parts[i], 255);
      *channels[i] = BYTE(std::clamp(v, 0.f, 255.f) + 0.5f);
    }
    return color;
  }
  std::wstring lower = t;
  // Named colours are matched without regard to case.
  for (wchar_t& ch : lower) ch = static_cast<wchar_t>(std::towlower(ch));
  auto it = names.find(lower);
  if (it == names.end()) return TColor{};
  color.R = GetRValue(it->second), color.G = GetGValue(it->second), color.B = GetBValue(it->second);
  return color;
}

// Accepts numbers or percentages ("40%" gives 0.4) and clamps the result to 0..1; an empty value
// gives the default.
float Opacity(const std::wstring& text, float def) {
  std::wstring t = Trim(text);
  if (t.empty()) return def;
  return std::clamp(Length(t, 1), 0.f, 1.f);
}

Color Argb(const TColor& c, float opacity) {
  // An opacity of 0.5 gives alpha 128 after rounding.
  return Color(BYTE(std::clamp(opacity, 0.f, 1.f) * 255 + 0.5f), c.R, c.G, c.B);
}

// Applies an SVG transform list to the matrix (each transform on the right, as the list reads).
void ApplyTransform(Matrix& matrix, const std::wstring& text) {
  size_t pos = 0;
  while (pos < text.size()) {
    size_t open = text.find(L'(', pos);
    if (open == std::wstring::npos) break;
    size_t close = text.find(L')', open);
    if (close == std::wstring::npos) break;
    // The name is the text between the previous ')' and this '(', trimmed of whitespace and of
    // commas between transforms.
    std::wstring name = Trim(text.substr(pos, open - pos));
    while (!name.empty() && name[0] == L',') name = Trim(name.substr(1));
    std::vector<float> a = Numbers(text.substr(open + 1, close - open - 1));
    pos = close + 1;
    if (name == L"matrix" && a.size() == 6) {
      Matrix m(a[0], a[1], a[2], a[3], a[4], a[5]);
      // Prepending makes each later transform act first on the points, so "translate(10) scale(2)"
      // maps x to 2x + 10.
      matrix.Multiply(&m, MatrixOrderPrepend);
    } else if (name == L"translate" && !a.empty()) {
      matrix.Translate(a[0], a.size() > 1 ? a[1] : 0, MatrixOrderPrepend);
    } else if (name == L"scale" && !a.empty()) {
      matrix.Scale(a[0], a.size() > 1 ? a[1] : a[0], MatrixOrderPrepend);
    } else if (name == L"rotate" && !a.empty()) {
      if (a.size() >= 3) {
        PointF center(a[1], a[2]);
        matrix.RotateAt(a[0], center, MatrixOrderPrepend);
      } else {
        matrix.Rotate(a[0], MatrixOrderPrepend);
      }
    } else if (name == L"skewX" && !a.empty()) {
      // skewX(a) shifts x by tan(a) per unit of y, which is the matrix's third element.
      Matrix m(1, 0, std::tan(a[0] * c_Pi / 180), 1, 0, 0);
      matrix.Multiply(&m, MatrixOrderPrepend);
    } else if (name == L"skewY" && !a.empty()) {
      Matrix m(1, std::tan(a[0] * c_Pi / 180), 0, 1, 0, 0);
      matrix.Multiply(&m, MatrixOrderPrepend);
    }
  }
}

// ---- path data ----

// The endpoint arc of SVG as cubic Béziers, at most a quarter turn each.
void AddArc(GraphicsPath& path, PointF from, float rx, float ry, float angle, bool large, bool sweep, PointF to) {
  // Equal endpoints draw nothing, and a zero radius draws a straight line.
  if (from.X == to.X && from.Y == to.Y) return;
  rx = std::fabs(rx), ry = std::fabs(ry);
  if (rx == 0 || ry == 0) {
    path.AddLine(from, to);
    return;
  }
  float phi = angle * c_Pi / 180, cosPhi = std::cos(phi), sinPhi = std::sin(phi);
  float dx = (from.X - to.X) / 2, dy = (from.Y - to.Y) / 2;
  // The half-difference of the endpoints, rotated into the ellipse's own axes.
  float x1 = cosPhi * dx + sinPhi * dy, y1 = -sinPhi * dx + cosPhi * dy;
  float lambda = (x1 * x1) / (rx * rx) + (y1 * y1) / (ry * ry);
  // Radii too small to reach both endpoints are scaled up just enough: a lambda of 4 doubles both
  // radii.
  if (lambda > 1) {
    float s = std::sqrt(lambda);
    rx *= s, ry *= s;
  }
  float num = rx * rx * ry * ry - rx * rx * y1 * y1 - ry * ry * x1 * x1;
  float den = rx * rx * y1 * y1 + ry * ry * x1 * x1;
  // den is zero only when the endpoints coincide, which returned above; num can dip below zero by
  // rounding after the radii were scaled up, so it is held at zero.
  float coef = den == 0 ? 0 : std::sqrt(std::max(0.f, num / den));
  // Of the two possible centres, the flags choose the one that gives the requested arc size and
  // direction.
  if (large == sweep) coef = -coef;
  float cx1 = coef * rx * y1 / ry, cy1 = -coef * ry * x1 / rx;
  float cx = cosPhi * cx1 - sinPhi * cy1 + (from.X + to.X) / 2;
  float cy = sinPhi * cx1 + cosPhi * cy1 + (from.Y + to.Y) / 2;
  auto angleOf = [](float ux, float uy, float vx, float vy) {
    return std::atan2(ux * vy - uy * vx, ux * vx + uy * vy);
  };
  float theta = angleOf(1, 0, (x1 - cx1) / rx, (y1 - cy1) / ry);
  // The angle swept from start to end, then moved by a full turn where needed so its sign matches
  // the sweep flag.
  float delta = angleOf((x1 - cx1) / rx, (y1 - cy1) / ry, (-x1 - cx1) / rx, (-y1 - cy1) / ry);
  if (!sweep && delta > 0) delta -= 2 * c_Pi;
  if (sweep && delta < 0) delta += 2 * c_Pi;
  // One segment per quarter turn or part of one: a half turn gives 2 and 100 degrees gives 2,
  // while the small tolerance keeps exactly 90 degrees at 1.
  int segments = std::max(1, static_cast<int>(std::ceil(std::fabs(delta) / (c_Pi / 2) - 0.001f)));
  float step = delta / segments;
  // The distance of the control points along the tangent for a cubic that approximates a circular
  // arc of angle step.
  float k = 4.f / 3.f * std::tan(step / 4);
  auto point = [&](float t, float ex, float ey) {
    // A point of the unit circle's tangent frame mapped onto the ellipse.
    return PointF(cx + rx * ex * cosPhi - ry * ey * sinPhi, cy + rx * ex * sinPhi + ry * ey * cosPhi);
  };
  PointF start = from;
  for (int i = 0; i < segments; ++i) {
    float t1 = theta + i * step, t2 = t1 + step;
    float c1 = std::cos(t1), s1 = std::sin(t1), c2 = std::cos(t2), s2 = std::sin(t2);
    PointF p1 = point(t1, c1 - k * s1, s1 + k * c1);
    PointF p2 = point(t2, c2 + k * s2, s2 - k * c2);
    // The last segment ends exactly at the given endpoint, so rounding cannot leave a gap.
    PointF end = i == segments - 1 ? to : point(t2, c2, s2);
    path.AddBezier(start, p1, p2, end);
    start = end;
  }
}

// Fills the path from the data; false when the data is damaged (what came before the fault is kept).
bool ParsePathData(const std::wstring& data, GraphicsPath& path) {
  TNumberReader reader(data);
  PointF current(0, 0), start(0, 0), control(0, 0);
  wchar_t command = 0, previous = 0;
  bool open = false;
  auto moveTo = [&](PointF p) {
    path.StartFigure();
    current = start = p;
    open = true;
  };
  while (!reader.AtEnd()) {
    wchar_t next = reader.Peek();
    // A letter starts a new command, except e or E, which can only belong to a number; otherwise
    // the previous command repeats with more coordinates.
    if (std::iswalpha(next) && next != L'e' && next != L'E') {
      command = reader.Take();
    } else if (command == 0) {
      // Path data must begin with a command letter.
      return false;
    } else if (command == L'M') {
      command = L'L';  // coordinates after a move are lines
    } else if (command == L'm') {
      command = L'l';
    } else if (command == L'Z' || command == L'z') {
      // Numbers after a close command count as damage.
      return false;
    }
    bool relative = std::iswlower(command);
    // Relative coordinates count from the current point as it was at the start of this command.
    PointF base = relative ? current : PointF(0, 0);
    float v[7];
    auto read = [&](int count) {
      for (int i = 0; i < count; ++i)
        if (!reader.Number(v[i])) return false;
      return true;
    };
    switch (std::towupper(command)) {
      case L'M':
        if (!read(2)) return false;
        moveTo(PointF(base.X + v[0], base.Y + v[1]));
        break;
      case L'L':
        if (!read(2)) return false;
        path.AddLine(current, PointF(base.X + v[0], base.Y + v[1]));
        current = PointF(base.X + v[0], base.Y + v[1]);
        break;
      case L'H':
        if (!read(1)) return false;
        path.AddLine(current, PointF(base.X + v[0], current.Y));
        current.X = base.X + v[0];
        break;
      case L'V':
        if (!read(1)) return false;
        path.AddLine(current, PointF(current.X, base.Y + v[0]));
        current.Y = base.Y + v[0];
        break;
      case L'C': {
        if (!read(6)) return false;
        PointF p1(base.X + v[0], base.Y + v[1]), p2(base.X + v[2], base.Y + v[3]), p(base.X + v[4], base.Y + v[5]);
        path.AddBezier(current, p1, p2, p);
        control = p2, current = p;
        break;
      }
      case L'S': {
        if (!read(4)) return false;
        // S reflects the previous curve's second control point about the current point only after
        // C or S; otherwise its first control point is the current point.
        bool smooth = std::towupper(previous) == L'C' || std::towupper(previous) == L'S';
        PointF p1 = smooth ? PointF(2 * current.X - control.X, 2 * current.Y - control.Y) : current;
        PointF p2(base.X + v[0], base.Y + v[1]), p(base.X + v[2], base.Y + v[3]);
        path.AddBezier(current, p1, p2, p);
        control = p2, current = p;
        break;
      }
      case L'Q':
      case L'T': {
        PointF q, p;
        if (std::towupper(command) == L'Q') {
          if (!read(4)) return false;
          q = PointF(base.X + v[0], base.Y + v[1]), p = PointF(base.X + v[2], base.Y + v[3]);
        } else {
          if (!read(2)) return false;
          bool smooth = std::towupper(previous) == L'Q' || std::towupper(previous) == L'T';
          q = smooth ? PointF(2 * current.X - control.X, 2 * current.Y - control.Y) : current;
          p = PointF(base.X + v[0], base.Y + v[1]);
        }
        // The quadratic curve as the cubic with the same shape.
        PointF c1(current.X + 2.f / 3 * (q.X - current.X), current.Y + 2.f / 3 * (q.Y - current.Y));
        // A quadratic from (0,0) through (3,3) to (6,0) gives cubic control points (2,2) and
        // (4,2).
        PointF c2(p.X + 2.f / 3 * (q.X - p.X), p.Y + 2.f / 3 * (q.Y - p.Y));
        path.AddBezier(current, c1, c2, p);
        // The quadratic's own control point is kept, for a following T to reflect.
        control = q, current = p;
        break;
      }
      case L'A': {
        bool large = false, sweep = false;
        // The arguments are rx, ry, rotation, the two flags and the endpoint; the flags are read
        // as single digits.
        if (!reader.Number(v[0]) || !reader.Number(v[1]) || !reader.Number(v[2]) || !reader.Flag(large) ||
            !reader.Flag(sweep) || !reader.Number(v[3]) || !reader.Number(v[4]))
          return false;
        PointF p(base.X + v[3], base.Y + v[4]);
        AddArc(path, current, v[0], v[1], v[2], large, sweep, p);
        current = p;
        break;
      }
      case L'Z':
        // Closing when no figure is open adds nothing; either way the current point returns to the
        // figure's start.
        if (open) path.CloseFigure();
        current = start;
        open = false;
        break;
      default:
        return false;
    }
    // The command just run, so that a following S or T knows whether to reflect a control point.
    previous = command;
  }
  return true;
}

}  // namespace

// Returns def only when the attribute is absent; an attribute with an empty value returns empty.
std::wstring TSvgElement::Attr(const std::wstring& name, const std::wstring& def) const {
  auto it = Attributes.find(name);
  return it == Attributes.end() ? def : it->second;
}

// The inherited presentation attributes.
struct TSvgDocument::TStyle {
  // Fill starts as black and Stroke as none, following SVG's initial values; Current is the colour
  // that currentColor resolves to.
  TColor Fill{false, 0, 0, 0, L""};
  TColor Stroke;
  TColor Current{false, 0, 0, 0, L""};
  float FillOpacity = 1, StrokeOpacity = 1, Opacity = 1, StrokeWidth = 1, MiterLimit = 4;
  std::wstring LineCap = L"butt", LineJoin = L"miter", FillRule = L"nonzero";
};

std::unique_ptr<TSvgDocument> TSvgDocument::Parse(const std::string& bytes) {
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);  // already done on the wizard's threads; harmless again
  CLSID clsid;
  // The 6.0 parser is tried first, then 3.0; without either the picture cannot be read.
  if (FAILED(CLSIDFromProgID(L"Msxml2.DOMDocument.6.0", &clsid)) &&
      FAILED(CLSIDFromProgID(L"Msxml2.DOMDocument.3.0", &clsid)))
    throw Error(L"No XML parser is available to read the SVG picture.");
  ComPtr<IXMLDOMDocument> document;
  if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IXMLDOMDocument,
                              reinterpret_cast<void**>(&document))))
    throw Error(L"No XML parser is available to read the SVG picture.");
  document->put_async(VARIANT_FALSE);
  document->put_validateOnParse(VARIANT_FALSE);
  // External DTDs and entities are not fetched and nothing is validated, so the picture is parsed
  // on its own.
  document->put_resolveExternals(VARIANT_FALSE);
  std::string utf8 = bytes;
  // A UTF-8 byte-order mark is removed before conversion, so it never reaches loadXML as a
  // character.
  if (utf8.rfind("\xEF\xBB\xBF", 0) == 0) utf8.erase(0, 3);
  std::wstring text = FromUtf8(utf8);
  BSTR source = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  VARIANT_BOOL ok = VARIANT_FALSE;
  HRESULT hr = document->loadXML(source, &ok);
  SysFreeString(source);
  if (FAILED(hr) || ok != VARIANT_TRUE) throw Error(L"The SVG picture is not well-formed XML.");
  ComPtr<IXMLDOMElement> root;
  if (FAILED(document->get_documentElement(&root)) || !root) throw Error(L"The SVG picture has no root element.");
  // The document lives on the heap, so the element pointers that Index stores stay valid when the
  // unique_ptr is moved.
  auto result = std::unique_ptr<TSvgDocument>(new TSvgDocument());
  result->FRoot = ReadElement(root.p);
  if (result->FRoot.Name != L"svg") throw Error(L"The picture's root element is not <svg>.");
  // Indexing follows the complete read: the stored pointers point into FRoot's children, which no
  // longer change.
  result->Index(result->FRoot);
  result->Survey(result->FRoot);
  return result;
}

void TSvgDocument::Index(const TSvgElement& element) {
  std::wstring id = element.Attr(L"id");
  // A later element with the same id replaces the earlier one in the index.
  if (!id.empty()) FIds[id] = &element;
  for (const TSvgElement& child : element.Children) Index(child);
}

namespace {
// Elements that paint nothing themselves; they are skipped without a warning.
const std::vector<std::wstring> c_SilentElements = {L"defs", L"title", L"desc", L"metadata", L"linearGradient",
                                                   L"radialGradient", L"stop", L"style"};
// The only elements drawn; any other name is warned about and skipped together with its children.
const std::vector<std::wstring> c_DrawnElements = {L"svg", L"g", L"path", L"rect", L"circle", L"ellipse",
                                                  L"line", L"polyline", L"polygon"};
bool Among(const std::vector<std::wstring>& names, const std::wstring& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}
}  // namespace

void TSvgDocument::Survey(const TSvgElement& element) {
  // Surveys the tree the way DrawElement walks it: silent elements end the walk quietly, unknown
  // ones end it with a warning.
  if (Among(c_SilentElements, element.Name)) return;
  if (!Among(c_DrawnElements, element.Name)) {
    Warn(L"The SVG element <" + element.Name + L"> is not supported and was left out.");
    return;
  }
  if (element.Name == L"path") {
    // The path is parsed here only to detect damage; DrawElement parses it again.
    GraphicsPath path;
    if (!ParsePathData(element.Attr(L"d"), path)) Warn(L"The SVG path data is damaged; the path is drawn up to the fault.");
  }
  for (const TSvgElement& child : element.Children) Survey(child);
}

void TSvgDocument::Warn(const std::wstring& text) {
  // Each distinct warning is kept once, in the order it first appeared.
  if (std::find(FWarnings.begin(), FWarnings.end(), text) == FWarnings.end()) FWarnings.push_back(text);
}

namespace {

// Gradient stops, following xlink:href to a gradient that has them.
std::vector<std::pair<float, Color>> Stops(const TSvgElement& gradient,
                                           const std::map<std::wstring, const TSvgElement*>& ids, int depth = 0) {
  std::vector<std::pair<float, Color>> stops;
  for (const TSvgElement& stop : gradient.Children) {
    if (stop.Name != L"stop") continue;
    float offset = std::clamp(Length(stop.Attr(L"offset", L"0"), 1), 0.f, 1.f);
    // Offsets never decrease: a stop below the previous one moves up to it, so offsets 0.6 then
    // 0.3 become 0.6 and 0.6.
    if (!stops.empty()) offset = std::max(offset, stops.back().first);
    TColor colour = ParseColor(stop.Attr(L"stop-color", L"black"), TColor{false, 0, 0, 0, L""});
    // A stop-color of none gives a fully transparent stop.
    stops.emplace_back(offset, Argb(colour, colour.None ? 0 : Opacity(stop.Attr(L"stop-opacity"), 1)));
  }
  std::wstring href = gradient.Attr(L"href");
  // A gradient without stops of its own borrows them along the href chain, at most eight links
  // deep, which also ends any loop of references.
  if (stops.empty() && depth < 8 && href.size() > 1 && href[0] == L'#') {
    auto it = ids.find(href.substr(1));
    if (it != ids.end()) return Stops(*it->second, ids, depth + 1);
  }
  return stops;
}

// An attribute of the gradient or of the gradient it refers to.
std::wstring GradientAttr(const TSvgElement& gradient, const std::wstring& name,
                          const std::map<std::wstring, const TSvgElement*>& ids, const std::wstring& def) {
  // Follows href for up to eight gradients until one has the attribute; an empty value counts as
  // absent.
  const TSvgElement* g = &gradient;
  for (int depth = 0; g && depth < 8; ++depth) {
    std::wstring value = g->Attr(name);
    if (!value.empty()) return value;
    std::wstring href = g->Attr(L"href");
    if (href.size() < 2 || href[0] != L'#') break;
    auto it = ids.find(href.substr(1));
    g = it == ids.end() ? nullptr : it->second;
  }
  return def;
}

// Fills the path with a gradient paint server; the area outside the gradient takes the end colours.
void PaintGradient(Graphics& graphics, const GraphicsPath& path, const TSvgElement& gradient,
                   const std::map<std::wstring, const TSvgElement*>& ids, float opacity) {
  std::vector<std::pair<float, Color>> stops = Stops(gradient, ids);
  if (stops.empty()) return;
  // The shape's fill opacity multiplies each stop's own alpha.
  auto withOpacity = [opacity](Color c) { return Color(BYTE(c.GetA() * opacity + 0.5f), c.GetR(), c.GetG(), c.GetB()); };
  for (auto& stop : stops) stop.second = withOpacity(stop.second);
  // A single stop paints a solid colour.
  if (stops.size() == 1) {
    SolidBrush brush(stops[0].second);
    graphics.FillPath(&brush, &path);
    return;
  }
  RectF box;
  path.GetBounds(&box);
  // objectBoundingBox is the default: gradient coordinates then run 0..1 across the shape's
  // bounds.
  bool userSpace = GradientAttr(gradient, L"gradientUnits", ids, L"objectBoundingBox") == L"userSpaceOnUse";
  // Gradient space -> user space.
  Matrix toUser;
  if (!userSpace) {
    toUser.Translate(box.X, box.Y);
    // Degenerate bounds are widened to a thousandth, so the matrix can still be inverted below.
    toUser.Scale(std::max(box.Width, 1e-3f), std::max(box.Height, 1e-3f));
  }
  ApplyTransform(toUser, GradientAttr(gradient, L"gradientTransform", ids, L""));
  // Percentages are of the bounds in user space, and of 1 in bounding-box units.
  float refW = userSpace ? box.Width : 1, refH = userSpace ? box.Height : 1;
  auto len = [&](const wchar_t* name, const wchar_t* def, float reference) {
    return Length(GradientAttr(gradient, name, ids, def), reference);
  };
  if (gradient.Name == L"linearGradient") {
    float x1 = len(L"x1", L"0", refW), y1 = len(L"y1", L"0", refH), x2 = len(L"x2", L"100%", refW),
          y2 = len(L"y2", L"0", refH);
    float ax = x2 - x1, ay = y2 - y1, axis = ax * ax + ay * ay;
    // When x1,y1 and x2,y2 coincide the axis has no direction, and the shape takes the last stop's
    // colour.
    if (axis <= 0) {
      SolidBrush brush(stops.back().second);
      graphics.FillPath(&brush, &path);
      return;
    }
    // How far the shape reaches along the gradient's axis, in gradient space: the brush spans that range so
    // that the colours before the first and after the last stop pad out to the shape's edges.
    Matrix toGradient;
    REAL e[6];
    toUser.GetElements(e);
    toGradient.SetElements(e[0], e[1], e[2], e[3], e[4], e[5]);
    toGradient.Invert();
    PointF corners[4] = {{box.X, box.Y}, {box.X + box.Width, box.Y}, {box.X, box.Y + box.Height},
                         {box.X + box.Width, box.Y + box.Height}};
    toGradient.TransformPoints(corners, 4);
    float tMin = 0, tMax = 1;
    for (const PointF& p : corners) {
      // Projects each corner onto the axis: t is 0 at x1,y1 and 1 at x2,y2, so a corner half an
      // axis length past the end gives 1.5.
      float t = ((p.X - x1) * ax + (p.Y - y1) * ay) / axis;
      tMin = std::min(tMin, t), tMax = std::max(tMax, t);
    }
    // A small margin beyond the shape's reach.
    tMin -= 0.01f, tMax += 0.01f;
    PointF p1(x1 + ax * tMin, y1 + ay * tMin), p2(x1 + ax * tMax, y1 + ay * tMax);
    LinearGradientBrush brush(p1, p2, stops.front().second, stops.back().second);
    std::vector<Color> colours{stops.front().second};
    std::vector<REAL> positions{0};
    for (const auto& [offset, colour] : stops) {
      colours.push_back(colour);
      // Each offset is rescaled into the brush's span and kept non-decreasing: offset 0.5 with
      // tMin −0.51 and tMax 1.51 lands at 1.01/2.02 = 0.5. The front colour at 0 and the back
      // colour at 1 pad the ends.
      positions.push_back(std::clamp((offset - tMin) / (tMax - tMin), positions.back(), 1.f));
    }
    colours.push_back(stops.back().second);
    positions.push_back(1);
    brush.SetInterpolationColors(colours.data(), positions.data(), static_cast<INT>(colours.size()));
    brush.SetWrapMode(WrapModeTileFlipXY);
    // The brush's own transform takes gradient space to device space, the space the path is
    // already in.
    brush.MultiplyTransform(&toUser, MatrixOrderAppend);
    graphics.FillPath(&brush, &path);
    return;
  }
  // Radial: the outer colour pads the whole shape, the circle's gradient is laid over it.
  float cx = len(L"cx", L"50%", refW), cy = len(L"cy", L"50%", refH);
  // A percentage radius in user space is of the normalized diagonal, sqrt((w² + h²)/2); a missing
  // focus falls back to the centre.
  float r = Length(GradientAttr(gradient, L"r", ids, L"50%"), userSpace ? std::sqrt((refW * refW + refH * refH) / 2) : 1);
  float fx = Length(GradientAttr(gradient, L"fx", ids, L""), refW, cx), fy = Length(GradientAttr(gradient, L"fy", ids, L""), refH, cy);
  SolidBrush pad(stops.back().second);
  // Painting the last stop's colour first pads the shape outside the circle.
  graphics.FillPath(&pad, &path);
  if (r <= 0) return;
  GraphicsPath circle;
  circle.AddEllipse(cx - r, cy - r, 2 * r, 2 * r);
  circle.Transform(&toUser);
  PathGradientBrush brush(&circle);
  PointF focus(fx, fy);
  // The focus goes through the same matrix as the circle, so both are in device space.
  toUser.TransformPoints(&focus, 1);
  brush.SetCenterPoint(focus);
  // The path brush counts from its edge (0) to its centre (1): the stops in reverse.
  std::vector<Color> colours;
  std::vector<REAL> positions;
  for (auto it = stops.rbegin(); it != stops.rend(); ++it) {
    colours.push_back(it->second);
    // An SVG offset o becomes 1 − o, so offsets 0, 0.4 and 1 become 0, 0.6 and 1, read from the
    // edge to the centre.
    positions.push_back(1 - it->first);
  }
  // The blend must start at 0 and end at 1, so the end colours are repeated there when the stops
  // stop short.
  if (positions.front() > 0) {
    colours.insert(colours.begin(), colours.front());
    positions.insert(positions.begin(), 0.f);
  }
  if (positions.back() < 1) {
    colours.push_back(colours.back());
    positions.push_back(1.f);
  }
  // The centre and edge colours too: a GDI+ that ignores the preset blend still draws the gradient's ends.
  brush.SetCenterColor(stops.front().second);
  Color edge = stops.back().second;
  INT edges = 1;
  brush.SetSurroundColors(&edge, &edges);
  brush.SetInterpolationColors(colours.data(), positions.data(), static_cast<INT>(colours.size()));
  // Clipped to the shape, and to any clip already set, so the circle's fill stays inside the
  // shape.
  Region clip(&path);
  GraphicsState state = graphics.Save();
  graphics.SetClip(&clip, CombineModeIntersect);
  graphics.FillPath(&brush, &circle);
  graphics.Restore(state);
}

}  // namespace

// Maps the root's viewBox, or its width and height when it has none, onto the given rectangle and
// draws the tree clipped to that rectangle.
void TSvgDocument::Draw(Graphics& graphics, float x, float y, float width, float height) {
  // These modes are set before Save, so they stay on the caller's Graphics after drawing.
  graphics.SetSmoothingMode(SmoothingModeAntiAlias);
  graphics.SetPixelOffsetMode(PixelOffsetModeHalf);
  std::vector<float> box = Numbers(FRoot.Attr(L"viewBox"));
  // Width and height are used as the viewBox size only when no valid viewBox is given; percentages
  // are of the target size.
  float vbX = 0, vbY = 0, vbW = Length(FRoot.Attr(L"width"), width, width), vbH = Length(FRoot.Attr(L"height"), height, height);
  if (box.size() == 4 && box[2] > 0 && box[3] > 0) vbX = box[0], vbY = box[1], vbW = box[2], vbH = box[3];
  if (vbW <= 0 || vbH <= 0) return;
  std::wstring aspect = Trim(FRoot.Attr(L"preserveAspectRatio", L"xMidYMid meet"));
  float sx = width / vbW, sy = height / vbH, tx = x, ty = y;
  // Unless preserveAspectRatio is none, one uniform scale is used: the smaller for meet and the
  // larger for slice. A 24×24 viewBox drawn into 48×32 under meet scales by 32/24 and is centred
  // with 8 pixels free on each side.
  if (aspect.rfind(L"none", 0) != 0) {
    bool slice = aspect.find(L"slice") != std::wstring::npos;
    float s = slice ? std::max(sx, sy) : std::min(sx, sy);
    auto align = [&](const wchar_t* min, const wchar_t* mid, float free) {
      if (aspect.find(min) != std::wstring::npos) return 0.f;
      if (aspect.find(mid) != std::wstring::npos) return free / 2;
      // When neither the Min nor the Mid keyword is named, alignment is Max and all the free space
      // goes before the picture.
      return free;
    };
    tx += align(L"xMin", L"xMid", width - vbW * s);
    ty += align(L"YMin", L"YMid", height - vbH * s);
    sx = sy = s;
  }
  Matrix matrix;
  matrix.Translate(tx, ty);
  matrix.Scale(sx, sy);
  // Each call here prepends, so a point is first shifted by the viewBox origin, then scaled, then
  // placed.
  matrix.Translate(-vbX, -vbY);
  GraphicsState state = graphics.Save();
  RectF viewport(x, y, width, height);
  // The clip is intersected with any clip the caller set; Restore undoes it along with the rest of
  // the saved state.
  graphics.SetClip(viewport, CombineModeIntersect);
  // The root starts from SVG's initial style values.
  TStyle style;
  DrawElement(graphics, FRoot, style, &matrix);
  graphics.Restore(state);
}

void TSvgDocument::DrawElement(Graphics& graphics, const TSvgElement& element, const TStyle& parent, const void* parentMatrix) {
  // Elements outside the drawn set are skipped along with their whole subtree.
  if (Among(c_SilentElements, element.Name) || !Among(c_DrawnElements, element.Name)) return;
  // Only an exact display of none or visibility of hidden hides the element, and its children are
  // hidden with it.
  if (element.Attr(L"display") == L"none" || element.Attr(L"visibility") == L"hidden") return;
  TStyle style = parent;
  // Sets a property from the element's attribute when it is present and not inherit; otherwise the
  // parent's value stays.
  auto inherit = [&](const wchar_t* name, auto apply) {
    std::wstring value = element.Attr(name);
    if (!value.empty() && value != L"inherit") apply(value);
  };
  // color is resolved before fill and stroke, so their currentColor uses this element's colour.
  inherit(L"color", [&](const std::wstring& v) { style.Current = ParseColor(v, parent.Current); });
  inherit(L"fill", [&](const std::wstring& v) { style.Fill = ParseColor(v, style.Current); });
  inherit(L"stroke", [&](const std::wstring& v) { style.Stroke = ParseColor(v, style.Current); });
  inherit(L"fill-opacity", [&](const std::wstring& v) { style.FillOpacity = Opacity(v, 1); });
  inherit(L"stroke-opacity", [&](const std::wstring& v) { style.StrokeOpacity = Opacity(v, 1); });
  inherit(L"stroke-width", [&](const std::wstring& v) { style.StrokeWidth = Length(v, 1, 1); });
  inherit(L"stroke-linecap", [&](const std::wstring& v) { style.LineCap = v; });
  inherit(L"stroke-linejoin", [&](const std::wstring& v) { style.LineJoin = v; });
  inherit(L"stroke-miterlimit", [&](const std::wstring& v) { style.MiterLimit = Length(v, 1, 4); });
  inherit(L"fill-rule", [&](const std::wstring& v) { style.FillRule = v; });
  // Group opacity is carried down to the painted shapes (overlaps inside the group show through).
  style.Opacity = parent.Opacity * Opacity(element.Attr(L"opacity"), 1);

  Matrix matrix;
  {
    REAL e[6];
    // parentMatrix always points to a Matrix, either Draw's or the parent call's; copying it
    // leaves the parent's matrix unchanged for its later children.
    static_cast<const Matrix*>(parentMatrix)->GetElements(e);
    matrix.SetElements(e[0], e[1], e[2], e[3], e[4], e[5]);
  }
  // The element's own transform is applied inside its parent's.
  ApplyTransform(matrix, element.Attr(L"transform"));
  if (element.Name == L"svg" || element.Name == L"g") {
    for (const TSvgElement& child : element.Children) DrawElement(graphics, child, style, &matrix);
    return;
  }

  // evenodd maps to GDI+'s alternate fill mode; any other value maps to winding.
  GraphicsPath path(style.FillRule == L"evenodd" ? FillModeAlternate : FillModeWinding);
  // Shape attributes are read as plain lengths; a percentage is of 1, so "50%" gives 0.5.
  auto num = [&](const wchar_t* name) { return Length(element.Attr(name), 1, 0); };
  bool closed = true;
  if (element.Name == L"path") {
    ParsePathData(element.Attr(L"d"), path);  // a fault was named by Survey
  } else if (element.Name == L"rect") {
    float x = num(L"x"), y = num(L"y"), w = num(L"width"), h = num(L"height");
    if (w <= 0 || h <= 0) return;
    std::wstring rxText = element.Attr(L"rx"), ryText = element.Attr(L"ry");
    // A missing rx takes ry's value and a missing ry takes rx's; both are then capped at half the
    // width and half the height.
    float rx = rxText.empty() ? Length(ryText, 1, 0) : Length(rxText, 1, 0);
    float ry = ryText.empty() ? rx : Length(ryText, 1, 0);
    rx = std::min(rx, w / 2), ry = std::min(ry, h / 2);
    if (rx <= 0 || ry <= 0) {
      path.AddRectangle(RectF(x, y, w, h));
    } else {
      // The corners as the path data's arcs would draw them.
      PointF corner(x + rx, y);
      path.AddLine(corner, PointF(x + w - rx, y));
      // Each corner is a quarter arc with the sweep flag set, tracing the rectangle clockwise from
      // its top edge.
      AddArc(path, PointF(x + w - rx, y), rx, ry, 0, false, true, PointF(x + w, y + ry));
      path.AddLine(PointF(x + w, y + ry), PointF(x + w, y + h - ry));
      AddArc(path, PointF(x + w, y + h - ry), rx, ry, 0, false, true, PointF(x + w - rx, y + h));
      path.AddLine(PointF(x + w - rx, y + h), PointF(x + rx, y + h));
      AddArc(path, PointF(x + rx, y + h), rx, ry, 0, false, true, PointF(x, y + h - ry));
      path.AddLine(PointF(x, y + h - ry), PointF(x, y + ry));
      AddArc(path, PointF(x, y + ry), rx, ry, 0, false, true, corner);
      path.CloseFigure();
    }
  } else if (element.Name == L"circle" || element.Name == L"ellipse") {
    float cx = num(L"cx"), cy = num(L"cy");
    float rx = element.Name == L"circle" ? num(L"r") : num(L"rx");
    float ry = element.Name == L"circle" ? rx : num(L"ry");
    if (rx <= 0 || ry <= 0) return;
    path.AddEllipse(cx - rx, cy - ry, 2 * rx, 2 * ry);
  } else if (element.Name == L"line") {
    path.AddLine(num(L"x1"), num(L"y1"), num(L"x2"), num(L"y2"));
    // A line has no interior, so it is never filled, only stroked.
    closed = false;
  } else {
    std::vector<float> points = Numbers(element.Attr(L"points"));
    // Fewer than two points draw nothing, and an odd trailing coordinate is ignored.
    if (points.size() < 4) return;
    std::vector<PointF> p;
    for (size_t i = 0; i + 1 < points.size(); i += 2) p.emplace_back(points[i], points[i + 1]);
    path.AddLines(p.data(), static_cast<INT>(p.size()));
    if (element.Name == L"polygon") path.CloseFigure();
  }
  // From here the path is in device pixels, so the brushes and pen width below work in that space.
  path.Transform(&matrix);
  if (closed && !style.Fill.None) {
    float opacity = style.FillOpacity * style.Opacity;
    if (!style.Fill.Url.empty()) {
      auto it = FIds.find(style.Fill.Url);
      if (it != FIds.end() && (it->second->Name == L"linearGradient" || it->second->Name == L"radialGradient"))
        PaintGradient(graphics, path, *it->second, FIds, opacity);
      else Warn(L"The SVG paint server \"" + style.Fill.Url + L"\" was not found.");
    } else {
      SolidBrush brush(Argb(style.Fill, opacity));
      graphics.FillPath(&brush, &path);
    }
  }
  if (!style.Stroke.None && style.StrokeWidth > 0) {
    // The path is already in device pixels: the width scales with the transform's mean scale.
    REAL e[6];
    matrix.GetElements(e);
    // The square root of the determinant's magnitude: a transform that scales x by 4 and y by 1
    // gives a width factor of 2.
    float scale = std::sqrt(std::fabs(e[0] * e[3] - e[1] * e[2]));
    Color colour = Argb(style.Stroke, style.StrokeOpacity * style.Opacity);
    Pen pen(colour, style.StrokeWidth * scale);
    LineCap cap = style.LineCap == L"round" ? LineCapRound : style.LineCap == L"square" ? LineCapSquare : LineCapFlat;
    pen.SetLineCap(cap, cap, cap == LineCapRound ? DashCapRound : DashCapFlat);
    // Any join other than round or bevel is drawn as a clipped miter.
    pen.SetLineJoin(style.LineJoin == L"round" ? LineJoinRound : style.LineJoin == L"bevel" ? LineJoinBevel : LineJoinMiterClipped);
    pen.SetMiterLimit(style.MiterLimit);
    if (!style.Stroke.Url.empty()) {
      // A gradient stroke: its first stop's colour (icons rarely stroke with gradients).
      auto it = FIds.find(style.Stroke.Url);
      if (it != FIds.end()) {
        auto stops = Stops(*it->second, FIds);
        // Only the first stop's colour is used, with the stroke opacity and group opacity applied
        // to its alpha.
        if (!stops.empty()) pen.SetColor(Color(BYTE(stops[0].second.GetA() * style.StrokeOpacity * style.Opacity),
                                               stops[0].second.GetR(), stops[0].second.GetG(), stops[0].second.GetB()));
      }
    }
    graphics.DrawPath(&pen, &path);
  }
}

}  // namespace ferry::wizard
