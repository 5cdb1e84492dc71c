#pragma once
// A value of one of the COM variant kinds. Variable values are given and returned as variants but
// stored as text; streams encode variants with their COM type tag.
#include <cstdint>
#include <string>

namespace ferry {

enum class VarType : uint16_t {
  Empty = 0, Null = 1, Int16 = 2, Int32 = 3, Single = 4, Double = 5, Currency = 6, Date = 7,
  String = 8, Error = 10, Bool = 11, Int8 = 16, UInt8 = 17, UInt16 = 18, UInt32 = 19, Int64 = 20,
  AnsiString = 256,
};

class Variant {
 public:
  Variant() = default;  // empty
  Variant(const wchar_t* s) : type_(VarType::String), text_(s ? s : L"") {}
  Variant(std::wstring s) : type_(VarType::String), text_(std::move(s)) {}
  Variant(std::wstring_view s) : type_(VarType::String), text_(s) {}
  Variant(bool b) : type_(VarType::Bool), int_(b ? 1 : 0) {}
  Variant(int32_t v) : type_(VarType::Int32), int_(v) {}
  Variant(int64_t v) : type_(VarType::Int64), int_(v) {}
  Variant(double v) : type_(VarType::Double), dbl_(v) {}

  static Variant Null() { Variant v; v.type_ = VarType::Null; return v; }
  // An integer or floating value of an explicit kind (used when decoding streams).
  static Variant OfInt(VarType type, int64_t v) { Variant r; r.type_ = type; r.int_ = v; return r; }
  static Variant OfFloat(VarType type, double v) { Variant r; r.type_ = type; r.dbl_ = v; return r; }

  VarType Type() const { return type_; }
  bool IsNull() const { return type_ == VarType::Null; }
  bool IsEmpty() const { return type_ == VarType::Empty; }
  // Null or empty: no value.
  bool IsAbsent() const { return type_ == VarType::Null || type_ == VarType::Empty || type_ == VarType::Error; }
  bool IsString() const { return type_ == VarType::String || type_ == VarType::AnsiString; }
  bool IsInteger() const;
  bool IsFloat() const;

  // Text form: strings as they are, integers in decimal, booleans as True/False, absent values empty.
  std::wstring ToString() const;
  // Integer value; text is converted (ConversionError when it is not a number).
  int64_t ToInt64() const;
  double ToDouble() const;
  bool ToBool() const;

  bool operator==(const Variant& other) const;

 private:
  VarType type_ = VarType::Empty;
  int64_t int_ = 0;
  double dbl_ = 0;
  std::wstring text_;
};

}  // namespace ferry
