/*
 * Holds one value tagged with a COM variant kind, in int_, dbl_ or text_ depending on that kind,
 * with Currency and Date counted as floating. The conversions to text, integer, double and boolean
 * first check the kind and then read the matching field; text is parsed when a number or boolean
 * is asked for. A conversion that cannot succeed throws ConversionError.
 */
#include "foundation/variant.h"

#include <cmath>
#include <cstdio>

#include "foundation/errors.h"
#include "foundation/text.h"

namespace ferry {

bool Variant::IsInteger() const {
  switch (type_) {
    case VarType::Int16: case VarType::Int32: case VarType::Int8: case VarType::UInt8:
    case VarType::UInt16: case VarType::UInt32: case VarType::Int64: return true;
    default: return false;
  }
}

bool Variant::IsFloat() const {
  return type_ == VarType::Single || type_ == VarType::Double || type_ == VarType::Currency || type_ == VarType::Date;
}

std::wstring Variant::ToString() const {
  if (IsString()) return text_;
  // These words are the same ones ToInt64 and ToBool read back from text.
  if (type_ == VarType::Bool) return int_ ? L"True" : L"False";
  if (IsInteger()) return std::to_wstring(int_);
  if (IsFloat()) {
    char buf[64];
    // %.15g gives "0.1" for 0.1 and "1e+20" for 1e20.
    std::snprintf(buf, sizeof buf, "%.15g", dbl_);
    return FromUtf8(buf);
  }
  // Empty, Null and Error give empty text.
  return L"";
}

static ConversionError VariantConversion(const std::wstring& from, const wchar_t* to) {
  return ConversionError(Format(L"Could not convert variant of value '%s' into type %s", {from, to}));
}

int64_t Variant::ToInt64() const {
  // A boolean follows the COM convention: true is -1 and false is 0.
  if (IsInteger() || type_ == VarType::Bool) return type_ == VarType::Bool ? (int_ ? -1 : 0) : int_;
  // llround rounds halves away from zero: 2.5 gives 3 and -2.5 gives -3.
  if (IsFloat()) return static_cast<int64_t>(std::llround(dbl_));
  if (IsString()) {
    int64_t v;
    // The text is trimmed first, so " 42 " gives 42. The words True and False are tried after
    // that.
    if (TryToInt64(Trim(text_), v)) return v;
    if (SameText(text_, L"True")) return -1;
    if (SameText(text_, L"False")) return 0;
    throw VariantConversion(text_, L"Int64");
  }
  throw VariantConversion(L"", L"Int64");
}

double Variant::ToDouble() const {
  if (IsFloat()) return dbl_;
  if (IsString()) {
    std::string s = ToUtf8(Trim(text_));
    char* end = nullptr;
    double v = std::strtod(s.c_str(), &end);
    // The whole trimmed text must be used up, so "3.5x" and empty text both throw.
    if (!s.empty() && end && *end == 0) return v;
    throw VariantConversion(text_, L"Double");
  }
  // Integers and booleans go through ToInt64, so true gives -1.0, and Empty or Null throws there.
  return static_cast<double>(ToInt64());
}

bool Variant::ToBool() const {
  if (type_ == VarType::Bool || IsInteger()) return int_ != 0;
  if (IsFloat()) return dbl_ != 0;
  if (IsString()) {
    if (SameText(text_, L"True")) return true;
    if (SameText(text_, L"False")) return false;
    int64_t v;
    // Numeric text counts too: "2" is true and "0" is false.
    if (TryToInt64(Trim(text_), v)) return v != 0;
    throw VariantConversion(text_, L"Boolean");
  }
  throw VariantConversion(L"", L"Boolean");
}

bool Variant::operator==(const Variant& o) const {
  // The kinds must match exactly: Int32 5 is not equal to Int64 5, and String is not equal to
  // AnsiString.
  if (type_ != o.type_) return false;
  if (IsString()) return text_ == o.text_;
  if (IsFloat()) return dbl_ == o.dbl_;
  return int_ == o.int_;
}

}  // namespace ferry
