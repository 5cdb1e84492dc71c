// The typed readers and writers: the binary encoding of every stored format.
#include <cstring>
#include <vector>

#include "foundation/stream.h"
#include "foundation/stream_buffer.h"

namespace ferry {

namespace {

// Writes the value's sizeof(T) bytes as they are held in memory, through WriteBuf.
template <typename T>
void Put(TtlStream& s, T value) {
  s.WriteBuf(&value, sizeof(T));
}

// Where a counted value could not be read, the stream goes back to where the value started.
class Rewind {
 public:
  // Records the position at construction, and the destructor goes back to it unless Done was
  // called. Errors from SetPos are swallowed because the destructor may run while an exception is
  // unwinding.
  explicit Rewind(ItlStream& s) : FStream(s), FStart(s.GetPos()) {}
  ~Rewind() {
    if (!FDone) {
      try {
        FStream.SetPos(FStart);
      } catch (...) {
      }
    }
  }
  void Done() { FDone = true; }

 private:
  ItlStream& FStream;
  int64_t FStart;
  bool FDone = false;
};

}  // namespace

// Four Int32 values in the order Left, Top, Right, Bottom, 16 bytes in all.
void TtlStream::WriteRect(const TtlRect& value) {
  int32_t v[4] = {value.Left, value.Top, value.Right, value.Bottom};
  WriteExact(v, sizeof v);
}
// One byte holding 1 or 0.
void TtlStream::WriteBln(bool value) { WriteByte(value ? 1 : 0); }
void TtlStream::WriteDbl(double value) { Put(*this, value); }
void TtlStream::WriteWord(uint16_t value) { Put(*this, value); }
void TtlStream::WriteWordBool(uint16_t value) { Put(*this, value); }
void TtlStream::WriteInt(int32_t value) { Put(*this, value); }
void TtlStream::WriteInt64(int64_t value) { Put(*this, value); }
void TtlStream::WriteByte(uint8_t value) { Put(*this, value); }

// An Int32 byte count followed by the bytes. For example, "abc" takes 4 + 3 = 7 bytes.
void TtlStream::WriteStr(std::string_view value) {
  WriteInt(static_cast<int32_t>(value.size()));
  WriteExact(value.data(), static_cast<int64_t>(value.size()));
}

// Writes the bytes with no count and returns the stream for chaining.
ItlStreamPtr TtlStream::WriteStrBuf(std::string_view value) {
  WriteExact(value.data(), static_cast<int64_t>(value.size()));
  return Self();
}

void TtlStream::WriteWideStrBuf(std::wstring_view value) {
  std::string bytes = WideToUtf16Bytes(value);
  WriteExact(bytes.data(), static_cast<int64_t>(bytes.size()));
}

// The count here is in UTF-16 units, so "ab" writes count 2 and then 4 bytes. WriteWideStr2 counts
// bytes instead, so the same text writes count 4. Each must be read back by its matching reader.
void TtlStream::WriteWideStr(std::wstring_view value) {
  std::string bytes = WideToUtf16Bytes(value);
  WriteInt(static_cast<int32_t>(bytes.size() / 2));
  WriteExact(bytes.data(), static_cast<int64_t>(bytes.size()));
}

void TtlStream::WriteWideStr2(std::wstring_view value) {
  std::string bytes = WideToUtf16Bytes(value);
  WriteInt(static_cast<int32_t>(bytes.size()));
  WriteExact(bytes.data(), static_cast<int64_t>(bytes.size()));
}

// The encoding is a Word type tag, then a payload that depends on the type. Integers of up to 32
// bits widen to an Int32, floating kinds are written as a double, strings as WideStr2, Bool as one
// byte, and Int64 as 8 bytes. Empty, Null and Error carry no payload. Any other type raises after
// the tag has already been written.
void TtlStream::WriteVariant(const Variant& value) {
  VarType type = value.Type();
  WriteWord(static_cast<uint16_t>(type));
  switch (type) {
    case VarType::Empty:
    case VarType::Null:
    case VarType::Error:
      break;
    case VarType::Int16:
    case VarType::Int32:
    case VarType::Int8:
    case VarType::UInt8:
    case VarType::UInt16:
    case VarType::UInt32:
      WriteInt(static_cast<int32_t>(value.ToInt64()));
      break;
    case VarType::Single:
    case VarType::Double:
    case VarType::Currency:
    case VarType::Date:
      WriteDbl(value.ToDouble());
      break;
    case VarType::String:
    case VarType::AnsiString:
      WriteWideStr2(value.ToString());
      break;
    case VarType::Bool:
      WriteBln(value.ToBool());
      break;
    case VarType::Int64:
      WriteInt64(value.ToInt64());
      break;
    default:
      RaiseAssertion(__FILE__, __LINE__);
  }
}

// 16 bytes: Data1 as an Int32, Data2 and Data3 as Words, then the 8 bytes of Data4.
void TtlStream::WriteGUID(const TtlGUID& value) {
  WriteInt(static_cast<int32_t>(value.Data1));
  WriteWord(value.Data2);
  WriteWord(value.Data3);
  WriteExact(value.Data4, 8);
}

void TtlStream::WriteStream(const ItlStreamPtr& stream) {
  // A null stream is written as count 0, which reads back as an empty stream.
  if (!stream) {
    WriteInt(0);
    return;
  }
  // The count is 32 bits: a larger nested stream would be written with a wrong count and corrupt
  // everything after it.
  int64_t size = stream->Get_Size();
  if (size > INT32_MAX)
    throw Error(Format(L"A nested stream of %s cannot be stored (at most 2 GB).", {std::to_wstring(size)}));
  WriteInt(static_cast<int32_t>(size));
  CopyFrom(stream, -1);
}

// Neither the line nor the divider carries a count; both are written as UTF-16LE bytes.
void TtlStream::WriteLine(std::wstring_view line, std::wstring_view divider) {
  WriteWideStrBuf(line);
  WriteWideStrBuf(divider);
}

// ---- readers ---------------------------------------------------------------------------------

int32_t TtlStream::PeekInt() {
  // Done is never called, so the position is restored whether the read succeeds or raises.
  Rewind rewind(*this);
  return ReadInt();
}

uint16_t TtlStream::PeekWord() {
  Rewind rewind(*this);
  return ReadWord();
}

uint8_t TtlStream::PeekByte() {
  Rewind rewind(*this);
  return ReadByte();
}

TtlRect TtlStream::ReadRect() {
  int32_t v[4];
  ReadExact(v, sizeof v);
  return TtlRect{v[0], v[1], v[2], v[3]};
}

// Any non-zero byte reads as true.
bool TtlStream::ReadBln() { return ReadByte() != 0; }

double TtlStream::ReadDbl() { return ReadValue<double>(); }

uint16_t TtlStream::ReadWord() { return ReadValue<uint16_t>(); }

// Returns the raw Word without reducing it to 0 or 1.
uint16_t TtlStream::ReadWordBool() { return ReadWord(); }

int32_t TtlStream::ReadInt() { return ReadValue<int32_t>(); }

int64_t TtlStream::ReadInt64() { return ReadValue<int64_t>(); }

uint8_t TtlStream::ReadByte() { return ReadValue<uint8_t>(); }

std::string TtlStream::ReadBytes(int64_t count) {
  // A count of zero or less returns an empty value without reading. Checking the remaining bytes
  // first makes file storage raise TtlEOFException too, instead of reading short.
  if (count <= 0) return {};
  if (count > RemainSize()) throw TtlEOFException();
  std::string out(static_cast<size_t>(count), '\0');
  ReadExact(out.data(), count);
  return out;
}

std::string TtlStream::ReadStr() {
  // If the count is read but the payload is too short, the rewind puts the position back before
  // the count. A negative count yields an empty string, and the count stays consumed.
  Rewind rewind(*this);
  std::string out = ReadBytes(ReadInt());
  rewind.Done();
  return out;
}

std::string TtlStream::ReadStrBuf(int64_t count) { return ReadBytes(count); }

std::wstring TtlStream::ReadWideStr() {
  Rewind rewind(*this);
  int64_t count = ReadInt();
  // The count is held as 64 bits so that doubling it cannot overflow. For example, count 10 with
  // 15 bytes left raises "15 < 20", and the rewind restores the position.
  if (count > 0 && count * 2 > RemainSize())
    throw AssertionError(Format(L"%d < %d", {RemainSize(), count * 2}), __FILE__, __LINE__);
  std::string bytes = ReadBytes(count * 2);
  rewind.Done();
  return Utf16BytesToWide(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

std::wstring TtlStream::ReadWideStr2() {
  Rewind rewind(*this);
  std::string bytes = ReadBytes(ReadInt());
  rewind.Done();
  return Utf16BytesToWide(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

std::wstring TtlStream::ReadWideStrBuf(int64_t count) {
  std::string bytes = ReadBytes(count);
  return Utf16BytesToWide(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

Variant TtlStream::ReadVariant() {
  // The tag is read outside the try, so an end of data there comes out as TtlEOFException. There
  // is no rewind, so a failed payload or an unknown tag leaves the tag consumed.
  uint16_t tag = ReadWord();
  VarType type = static_cast<VarType>(tag);
  try {
    switch (type) {
      case VarType::Empty:
      case VarType::Null:
      case VarType::Error:
        // Empty, Null and Error all read back as Null.
        return Variant::Null();
      case VarType::Int16:
        return Variant::OfInt(type, static_cast<int16_t>(ReadInt()));
      case VarType::Int32:
        return Variant::OfInt(type, ReadInt());
      case VarType::Int8:
        return Variant::OfInt(type, static_cast<int8_t>(ReadInt()));
      case VarType::UInt8:
        return Variant::OfInt(type, static_cast<uint8_t>(ReadInt()));
      case VarType::UInt16:
        return Variant::OfInt(type, static_cast<uint16_t>(ReadInt()));
      case VarType::UInt32:
        return Variant::OfInt(type, static_cast<uint32_t>(ReadInt()));
      case VarType::Single:
        // Single was stored as a double and is narrowed back to float here.
        return Variant::OfFloat(type, static_cast<float>(ReadDbl()));
      case VarType::Double:
      case VarType::Currency:
      case VarType::Date:
        return Variant::OfFloat(type, ReadDbl());
      case VarType::String:
      case VarType::AnsiString:
        return Variant(ReadWideStr2());
      case VarType::Bool:
        return Variant(ReadBln());
      case VarType::Int64:
        return Variant(ReadInt64());
      default:
        break;
    }
  } catch (const Error& e) {
    throw ConversionError(Format(L"Could not read a variant of type %d: %s", {tag, e.Message()}));
  }
  throw ConversionError(Format(L"Invalid variant type %d", {tag}));
}

TtlGUID TtlStream::ReadGUID() {
  uint8_t raw[16];
  // A single exact read of all 16 bytes, so a short stream consumes nothing before the fields are
  // split out.
  ReadExact(raw, sizeof raw);
  TtlGUID g;
  std::memcpy(&g.Data1, raw, 4);
  std::memcpy(&g.Data2, raw + 4, 2);
  std::memcpy(&g.Data3, raw + 6, 2);
  std::memcpy(g.Data4, raw + 8, 8);
  return g;
}

ItlStreamPtr TtlStream::ReadStream() {
  Rewind rewind(*this);
  int64_t count = ReadInt();
  auto nested = Create();
  // A zero or negative count returns a new, empty temporary stream. Otherwise count bytes are
  // copied from the current position, and the nested stream is reset to position 0 for reading.
  if (count > 0) {
    if (count > RemainSize()) throw TtlEOFException();
    nested->CopyFrom(Self(), count);
    nested->SetPos(0);
  }
  rewind.Done();
  return nested;
}

}  // namespace ferry
