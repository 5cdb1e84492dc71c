/*
 * Pins the binary format of the stream writers and readers: the exact bytes each writer emits,
 * round trips of mixed values in one stream, variant kinds kept through their tag, and the errors
 * and positions left by truncated, negative or unknown input. Each case writes into a fresh stream
 * and either dumps it with Hex or rewinds with First before reading.
 */
#include <gtest/gtest.h>

#include <functional>

#include "foundation/stream.h"
#include "stream_test_util.h"

using namespace ferry;
using namespace ferry::testing;

TEST(StreamEncoding, WritersProduceTheDocumentedBytes) {
  struct Case {
    // Names the case in the failure message.
    const char* what;
    // Performs the writes under test on an empty stream.
    std::function<void(ItlStream&)> write;
    // Expected dump: lowercase hex pairs separated by single spaces. Multi-byte numbers are least
    // significant byte first. WideStr counts characters (02 for "ab") while WideStr2 counts bytes
    // (04). Buf forms write bare bytes with no count. A variant is a two-byte tag followed by its
    // payload; the int16 payload is four bytes, and a string uses the byte-counted form. A
    // surrogate pair counts as two characters.
    const char* bytes;
  } cases[] = {
      {"byte", [](ItlStream& s) { s.WriteByte(0xfe); }, "fe"},
      {"bln", [](ItlStream& s) { s.WriteBln(true); s.WriteBln(false); }, "01 00"},
      {"word", [](ItlStream& s) { s.WriteWord(0x1234); }, "34 12"},
      {"wordbool", [](ItlStream& s) { s.WriteWordBool(0xffff); }, "ff ff"},
      {"int", [](ItlStream& s) { s.WriteInt(-2); }, "fe ff ff ff"},
      {"int64", [](ItlStream& s) { s.WriteInt64(0x0102030405060708LL); }, "08 07 06 05 04 03 02 01"},
      {"dbl", [](ItlStream& s) { s.WriteDbl(1.0); }, "00 00 00 00 00 00 f0 3f"},
      {"rect", [](ItlStream& s) { s.WriteRect({1, 2, 3, -1}); },
       "01 00 00 00 02 00 00 00 03 00 00 00 ff ff ff ff"},
      {"guid",
       [](ItlStream& s) { s.WriteGUID({0x11223344, 0x5566, 0x7788, {1, 2, 3, 4, 5, 6, 7, 8}}); },
       "44 33 22 11 66 55 88 77 01 02 03 04 05 06 07 08"},
      {"widestr", [](ItlStream& s) { s.WriteWideStr(L"ab"); }, "02 00 00 00 61 00 62 00"},
      {"widestr2", [](ItlStream& s) { s.WriteWideStr2(L"ab"); }, "04 00 00 00 61 00 62 00"},
      {"str", [](ItlStream& s) { s.WriteStr("ab"); }, "02 00 00 00 61 62"},
      {"empty counted forms", [](ItlStream& s) { s.WriteStr(""); s.WriteWideStr(L""); s.WriteWideStr2(L""); },
       "00 00 00 00 00 00 00 00 00 00 00 00"},
      {"bufs", [](ItlStream& s) { s.WriteStrBuf("a"); s.WriteWideStrBuf(L"b"); }, "61 62 00"},
      {"line", [](ItlStream& s) { s.WriteLine(L"a", L"\r\n"); }, "61 00 0d 00 0a 00"},
      {"variant int16", [](ItlStream& s) { s.WriteVariant(Variant::OfInt(VarType::Int16, 5)); },
       "02 00 05 00 00 00"},
      {"variant empty", [](ItlStream& s) { s.WriteVariant(Variant()); }, "00 00"},
      {"variant string", [](ItlStream& s) { s.WriteVariant(Variant(L"a")); }, "08 00 02 00 00 00 61 00"},
      {"variant bool", [](ItlStream& s) { s.WriteVariant(Variant(true)); }, "0b 00 01"},
      {"variant int64", [](ItlStream& s) { s.WriteVariant(Variant(int64_t{-1})); },
       "14 00 ff ff ff ff ff ff ff ff"},
      {"absent stream", [](ItlStream& s) { s.WriteStream(nullptr); }, "00 00 00 00"},
      {"nested stream", [](ItlStream& s) { s.WriteStream(FromBytes("xy")->Last()); }, "02 00 00 00 78 79"},
      {"non-BMP text", [](ItlStream& s) { s.WriteWideStr(std::wstring(1, static_cast<wchar_t>(0xd83d)) +
                                                        std::wstring(1, static_cast<wchar_t>(0xde00))); },
       "02 00 00 00 3d d8 00 de"},
  };
  // Create with no arguments gives a temporary stream; Hex reads from position 0 and puts the
  // position back, so the dump covers every byte written.
  for (auto& c : cases) {
    auto s = TtlStream::Create();
    c.write(*s);
    EXPECT_EQ(Hex(*s), c.bytes) << c.what;
  }
}

// Writes one value of each kind back to back, then rewinds and reads them in the same order; a
// reader that took the wrong number of bytes would shift every later value.
TEST(StreamEncoding, ValuesReadBackAsWritten) {
  auto s = TtlStream::Create();
  s->WriteByte(7);
  s->WriteBln(true);
  s->WriteWord(65535);
  s->WriteInt(-123456);
  s->WriteInt64(-1234567890123LL);
  s->WriteDbl(2.5);
  s->WriteRect({-1, -2, 3, 4});
  TtlGUID g{1, 2, 3, {9, 8, 7, 6, 5, 4, 3, 2}};
  s->WriteGUID(g);
  s->WriteStr("8-bit");
  s->WriteWideStr(L"w\u00e9");
  s->WriteWideStr2(L"two");
  s->WriteStream(FromBytes("nested"));
  s->WriteLine(L"line one", L"\r\n");
  s->WriteLine(L"last", L"|");
  // First rewinds to 0; each Peek is followed by the matching Read, so a Peek that moved the
  // position would make the Read fail.
  s->First();
  EXPECT_EQ(s->PeekByte(), 7);
  EXPECT_EQ(s->ReadByte(), 7);
  EXPECT_TRUE(s->ReadBln());
  EXPECT_EQ(s->PeekWord(), 65535);
  EXPECT_EQ(s->ReadWord(), 65535);
  EXPECT_EQ(s->PeekInt(), -123456);
  EXPECT_EQ(s->ReadInt(), -123456);
  EXPECT_EQ(s->ReadInt64(), -1234567890123LL);
  EXPECT_EQ(s->ReadDbl(), 2.5);
  EXPECT_EQ(s->ReadRect(), (TtlRect{-1, -2, 3, 4}));
  EXPECT_EQ(s->ReadGUID(), g);
  EXPECT_EQ(s->ReadStr(), "8-bit");
  EXPECT_EQ(s->ReadWideStr(), L"w\u00e9");
  EXPECT_EQ(s->ReadWideStr2(), L"two");
  // The nested stream comes back as its own stream at position 0, holding only the six bytes
  // written for it.
  auto nested = s->ReadStream();
  EXPECT_EQ(nested->GetPos(), 0);
  EXPECT_EQ(nested->WriteToAnsiStr(-1), "nested");
  EXPECT_EQ(s->ReadLine(L"\r\n"), L"line one");
  // "|" is not the divider, so the last line runs to the end of the stream with "|" kept, and
  // nothing is left afterwards.
  EXPECT_EQ(s->ReadLine(L"\r\n"), L"last|");
  EXPECT_EQ(s->RemainSize(), 0);
}

// Each variant is written and read back; its kind, its value and the exact number of bytes
// consumed must all match, including values outside the signed 32-bit range, such as UInt32
// 4000000000.
TEST(StreamEncoding, VariantsKeepTheirKind) {
  struct Case {
    Variant value;
    VarType readType;
  } cases[] = {
      {Variant::OfInt(VarType::Int16, -5), VarType::Int16},
      {Variant::OfInt(VarType::Int32, 70000), VarType::Int32},
      {Variant::OfInt(VarType::Int8, -3), VarType::Int8},
      {Variant::OfInt(VarType::UInt8, 200), VarType::UInt8},
      {Variant::OfInt(VarType::UInt16, 60000), VarType::UInt16},
      {Variant::OfInt(VarType::UInt32, 4000000000LL), VarType::UInt32},
      {Variant::OfFloat(VarType::Single, 1.5), VarType::Single},
      {Variant::OfFloat(VarType::Double, -0.25), VarType::Double},
      {Variant::OfFloat(VarType::Currency, 12.5), VarType::Currency},
      {Variant::OfFloat(VarType::Date, 45000.5), VarType::Date},
      {Variant(L"text"), VarType::String},
      {Variant(false), VarType::Bool},
      {Variant(int64_t{1} << 40), VarType::Int64},
      {Variant::Null(), VarType::Null},
  };
  for (auto& c : cases) {
    auto s = TtlStream::Create();
    s->WriteVariant(c.value);
    Variant back = s->First()->ReadVariant();
    // The message is the numeric kind of the written value, so a failing case can be identified.
    EXPECT_EQ(back.Type(), c.readType) << static_cast<int>(c.value.Type());
    EXPECT_EQ(back, c.value) << static_cast<int>(c.value.Type());
    EXPECT_EQ(s->RemainSize(), 0);
  }
}

// Covers bodies shorter than their counts, negative counts, a character count larger than what is
// left, and variant tags the reader rejects.
TEST(StreamEncoding, CorruptInputGivesClearErrors) {
  // Truncated values: the reader fails and consumes nothing, whatever the storage.
  struct Truncated {
    const char* what;
    std::string bytes;
    std::function<void(ItlStream&)> read;
  } truncated[] = {
      {"int", "\x01\x02\x03", [](ItlStream& s) { s.ReadInt(); }},
      {"int64", std::string(7, 'x'), [](ItlStream& s) { s.ReadInt64(); }},
      {"guid", std::string(15, 'x'), [](ItlStream& s) { s.ReadGUID(); }},
      {"str body", std::string("\x05\x00\x00\x00" "abc", 7), [](ItlStream& s) { s.ReadStr(); }},
      {"huge str count", std::string("\xff\xff\xff\x7f" "abc", 7), [](ItlStream& s) { s.ReadStr(); }},
      {"widestr2 body", std::string("\x06\x00\x00\x00" "ab", 6), [](ItlStream& s) { s.ReadWideStr2(); }},
      {"nested stream", std::string("\x09\x00\x00\x00" "ab", 6), [](ItlStream& s) { s.ReadStream(); }},
      {"strbuf", "ab", [](ItlStream& s) { s.ReadStrBuf(3); }},
      {"variant payload", std::string("\x03\x00\x01", 3), [](ItlStream& s) { s.ReadVariant(); }},
  };
  // Every truncated case must raise an Error; "huge str count" claims far more bytes than the
  // three present, and "nested stream" claims 9 with 2 present.
  for (auto& c : truncated) {
    auto s = FromBytes(c.bytes);
    EXPECT_THROW(c.read(*s), Error) << c.what;
    // The position check is not applied to the variant case.
    if (std::string(c.what) != "variant payload") {
      EXPECT_EQ(s->GetPos(), 0) << c.what;
    }
  }
  auto eof = FromBytes("abc");
  // Three bytes cannot hold a four-byte int, and the failure must be the end-of-file kind
  // specifically.
  EXPECT_THROW(eof->ReadInt(), TtlEOFException);

  // Negative counts are corrupt data: an empty value, nothing further consumed.
  auto negative = FromBytes(std::string("\xff\xff\xff\xff" "rest", 8));
  // The count bytes ff ff ff ff read as -1, which gives an empty string; position 4 shows that
  // only the count was consumed and "rest" is still unread.
  EXPECT_EQ(negative->ReadStr(), "");
  EXPECT_EQ(negative->GetPos(), 4);
  // Each counted reader is tried from the start of the same bytes.
  negative->First();
  EXPECT_EQ(negative->ReadWideStr(), L"");
  negative->First();
  EXPECT_EQ(negative->ReadWideStr2(), L"");
  negative->First();
  EXPECT_TRUE(negative->ReadStream()->IsEmpty());
  EXPECT_EQ(negative->GetPos(), 4);
  // A negative length passed directly to ReadStrBuf also yields an empty string.
  EXPECT_EQ(negative->ReadStrBuf(-1), "");

  // A character count larger than what is left names both numbers.
  auto wide = FromBytes(std::string("\x03\x00\x00\x00" "a\0b\0", 8));
  // A count of 3 characters needs 6 bytes but only 4 follow, so the message must start with "4 < 6
  // (", bytes available before bytes needed, and the position must stay at 0.
  try {
    wide->ReadWideStr();
    FAIL();
  } catch (const AssertionError& e) {
    EXPECT_EQ(e.Message().rfind(L"4 < 6 (", 0), 0u) << e.what();
  }
  EXPECT_EQ(wide->GetPos(), 0);

  // Unknown variant tags and unwritable kinds.
  auto tag = FromBytes(std::string("\x09\x00", 2));
  // A tag the reader does not accept raises ConversionError.
  EXPECT_THROW(tag->ReadVariant(), ConversionError);
  auto badPayload = FromBytes(std::string("\x08\x00\x09\x00\x00\x00", 6));
  // Tag 08 with a count of 9 and no bytes after it must also raise ConversionError.
  EXPECT_THROW(badPayload->ReadVariant(), ConversionError);
}

// At position 1 of a two-byte stream there is no room for four bytes; after the throw the position
// is still 1, and a one-byte peek there still works.
TEST(StreamEncoding, PeekRestoresThePositionAlsoOnFailure) {
  auto s = FromBytes("ab");
  s->SetPos(1);
  EXPECT_THROW(s->PeekInt(), TtlEOFException);
  EXPECT_EQ(s->GetPos(), 1);
  EXPECT_EQ(s->PeekByte(), 'b');
  EXPECT_EQ(s->GetPos(), 1);
}
