/*
 * Exercises the storage behind TtlStream: the chunked memory buffer, disk files opened as storer,
 * persistent or loader, fixed-size blocks, and temporary streams that pick memory or a file from
 * the working-set size. It also covers copying, mirrors, direct chunk writes, searching across
 * windows and whole-content helpers. Files live in ScratchFolder directories, and tests that need
 * set answers about memory, resources or drives install FakeFileSystemScope for their duration.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "foundation/file_system.h"
#include "foundation/stream.h"
#include "foundation/stream_buffer.h"
#include "stream_test_util.h"

using namespace ferry;
using namespace ferry::testing;

namespace {

// Reads the whole file as raw bytes; if the file cannot be opened the iterator starts at the end
// and the result is empty.
std::string FileBytes(const std::wstring& path) {
  std::ifstream in(NativePath(path), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// An ofstream truncates by default, so the file ends up holding exactly these bytes.
void WriteFileBytes(const std::wstring& path, const std::string& bytes) {
  std::ofstream out(NativePath(path), std::ios::binary);
  out << bytes;
}

// Fills n bytes with letters: i * 7 steps through the alphabet and i / 13 shifts the cycle, so i=0
// gives 'a', i=1 gives 'h' and i=13 gives (91 + 1) % 26 = 14, 'o'; a copy shifted by a few bytes
// is unlikely to compare equal.
std::string Pattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + (i * 7 + i / 13) % 26);
  return s;
}

}  // namespace

// Pins chunk counts: 1 when empty, 2 after 1024 bytes and still 2 after 1025, 1 again at size 0
// and 3 at size 2048, while growing leaves the position at 0.
TEST(MemoryBuffer, ChunksGrowWithoutMovingData) {
  TtlMemoryBuffer b;
  EXPECT_EQ(b.ChunkCount(), 1u);
  std::string data = Pattern(1024);
  b.Write(data.data(), 1024);
  EXPECT_EQ(b.ChunkCount(), 2u);
  EXPECT_EQ(b.Position(), 1024);
  b.Write("x", 1);
  EXPECT_EQ(b.ChunkCount(), 2u);
  b.SetSize(0);
  EXPECT_EQ(b.ChunkCount(), 1u);
  b.SetSize(2048);
  EXPECT_EQ(b.ChunkCount(), 3u);
  EXPECT_EQ(b.Position(), 0);

  // Bytes that appear by growing read as zero.
  b.SetSize(0);
  // Ten bytes are written, then cut to 3 and grown to 8, so the five regrown bytes must read as
  // zero and not as the old bytes 3 to 7.
  b.Write(data.data(), 10);
  b.SetSize(3);
  b.SetSize(8);
  b.SetPosition(0);
  char back[8];
  b.Read(back, 8);
  EXPECT_EQ(std::string(back, 8), data.substr(0, 3) + std::string(5, '\0'));
}

// A read that would pass the end of a memory stream throws, moves no position and writes nothing
// into out.
TEST(MemoryBuffer, ReadPastTheEndTransfersNothing) {
  auto s = FromBytes("abcdef");
  s->SetPos(3);
  char out[4] = {};
  EXPECT_THROW(s->ReadBuf(out, 4), TtlEOFException);
  EXPECT_EQ(s->GetPos(), 3);
  EXPECT_EQ(out[0], 0);
}

// The memory and the file stream must obey the same rules: a negative position throws, a position
// past the end clamps to the size, and Trim cuts the size at the position.
TEST(Stream, PositionRules) {
  ScratchFolder dir(L"positions");
  auto memory = FromBytes("abc");
  auto file = TtlStream::Create(dir / L"f.bin", ssStorer);
  file->WriteStrBuf("abc");
  for (auto& s : {memory, file}) {
    try {
      s->SetPos(-1);
      FAIL();
    } catch (const Error& e) {
      EXPECT_EQ(e.Message(), L"Negative position.");
    }
    // Ten on a three-byte stream clamps to 3.
    s->SetPos(10);
    EXPECT_EQ(s->GetPos(), 3);
    EXPECT_EQ(s->RemainSize(), 0);
    s->SetPos(1);
    s->Trim();
    EXPECT_EQ(s->Get_Size(), 1);
    // Growing to 5 leaves the position at 1; Last then moves to 5, and shrinking to 2 pulls the
    // position back to 2.
    s->Set_Size(5);
    EXPECT_EQ(s->GetPos(), 1);
    s->Last()->Set_Size(2);
    EXPECT_EQ(s->GetPos(), 2);
    EXPECT_EQ(s->Next(-1)->GetPos(), 1);
    EXPECT_TRUE(s->Clear()->IsEmpty());
  }

  // An int64 argument makes a fixed block of that size: the size cannot change, a position past it
  // throws instead of clamping, and writing beyond it throws end-of-file.
  auto fixed = TtlStream::Create(int64_t{4});
  EXPECT_EQ(fixed->Get_Size(), 4);
  try {
    fixed->SetPos(5);
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.Message(), L"Position too large");
  }
  try {
    fixed->Set_Size(2);
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.Message(), L"Size cannot be modified!");
  }
  // Four bytes fill the block exactly, so the next byte has no room.
  fixed->WriteInt(0x01020304);
  EXPECT_THROW(fixed->WriteByte(1), TtlEOFException);
  EXPECT_EQ(fixed->First()->ReadInt(), 0x01020304);
}

// Covers the disk modes: storer creates or truncates, persistent keeps the content and starts at 0
// or creates a missing file, and loader only reads, failing with a quoted path when the file is
// missing.
TEST(Stream, FileStorageKinds) {
  ScratchFolder dir(L"kinds");
  std::wstring name = dir / L"sub\\deeper\\data.bin";
  {
    // Each braced block releases its stream before FileBytes reads the file.
    auto storer = TtlStream::Create(name, ssStorer);  // folders created
    EXPECT_TRUE(storer->IsFileHeld());
    storer->WriteStrBuf("hello");
  }
  EXPECT_EQ(FileBytes(name), "hello");
  {
    auto persistent = TtlStream::Create(name, ssPersistent);  // content kept, position 0
    EXPECT_EQ(persistent->Get_Size(), 5);
    EXPECT_EQ(persistent->GetPos(), 0);
    // Writing at position 0 overwrites the first byte without truncating, so "hello" becomes
    // "Jello".
    persistent->WriteStrBuf("J");
  }
  EXPECT_EQ(FileBytes(name), "Jello");
  {
    auto loader = TtlStream::Create(name, ssLoader);
    EXPECT_EQ(loader->WriteToAnsiStr(-1), "Jello");
    // A reader of a file reports a short transfer instead of failing.
    loader->SetPos(2);
    char out[4] = {};
    EXPECT_FALSE(loader->ReadBuf(out, 4));
    // The three bytes that did exist were still copied before the false result.
    EXPECT_EQ(std::string(out, 3), "llo");
    // Typed readers still refuse a value that does not fit.
    loader->SetPos(2);
    EXPECT_THROW(loader->ReadInt(), TtlEOFException);
    EXPECT_EQ(loader->GetPos(), 2);
    // Other readers may open it while it is open.
    auto second = TtlStream::Create(name, ssLoader);
    EXPECT_EQ(second->Get_Size(), 5);
  }
  {
    // Opening an existing file as storer empties it.
    auto truncating = TtlStream::Create(name, ssStorer);
    EXPECT_EQ(truncating->Get_Size(), 0);
  }
  std::wstring missing = dir / L"missing.bin";
  try {
    TtlStream::Create(missing, ssLoader);
    FAIL();
  } catch (const Error& e) {
    // The message quotes the path exactly as it was passed.
    EXPECT_EQ(e.Message(), L"\"" + missing + L"\" is not found.");
  }
  // A persistent stream of a missing file creates it.
  TtlStream::Create(missing, ssPersistent)->WriteStrBuf("new");
  EXPECT_EQ(FileBytes(missing), "new");
}

// With the fake installed, the working-set answer decides: no answer, or one equal to
// c_LowTreshold, gives memory; one byte more gives a temporary file that is deleted when its
// stream is released.
TEST(Stream, TemporaryStreamsChooseTheirStorage) {
  FakeFileSystemScope scope;
  EXPECT_FALSE(TtlStream::Create()->IsFileHeld());
  scope.fake->workingSet = c_LowTreshold;  // at the threshold: still memory
  EXPECT_FALSE(TtlStream::Create()->IsFileHeld());
  scope.fake->workingSet = c_LowTreshold + 1;
  std::wstring name;
  {
    auto s = TtlStream::Create();
    EXPECT_TRUE(s->IsFileHeld());
    // The name is kept so the deletion can be checked after the stream's scope ends.
    name = s->FileName();
    EXPECT_FALSE(name.empty());
    s->WriteStrBuf("scratch");
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(name)));
    // A mirror has no name of its own: releasing it leaves the file in place.
    auto mirror = s->CreateMirror();
    EXPECT_EQ(mirror->FileName(), L"");
    EXPECT_EQ(mirror->WriteToAnsiStr(-1), "scratch");
    mirror.reset();
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(name)));
  }
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(name)));
  // Toggle size 0 always means a file.
  scope.fake->workingSet.reset();
  // Even with no working-set answer, which gave memory above, a toggle size of 0 gives a file.
  EXPECT_TRUE(TtlStream::Create(L"", ssTemporary, 0)->IsFileHeld());
}

// Turning a 5000-byte memory stream at position 1234 into a temporary file keeps both the bytes
// and the position; the file is removed when the last owner releases the stream.
TEST(Stream, ToggleToFileKeepsContentAndPosition) {
  std::string data = Pattern(5000);
  auto s = FromBytes(data);
  s->SetPos(1234);
  s->ToggleToFile();
  EXPECT_TRUE(s->IsFileHeld());
  EXPECT_EQ(s->GetPos(), 1234);
  std::wstring name = s->FileName();
  EXPECT_EQ(FileBytes(name), data);
  s->ToggleToFile();  // already a file: nothing
  EXPECT_EQ(s->FileName(), name);
  s.reset();
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(name)));
}

// A count of -1 copies the whole source from its start, whatever the source position, and leaves
// both streams at their ends; 0 copies nothing, and a count larger than the source raises an
// AssertionError whose message starts "TtlStream.CopyFrom (".
TEST(Stream, CopyFromRules) {
  ScratchFolder dir(L"copy");
  std::string data = Pattern(200000);
  auto source = FromBytes(data);
  source->Last();
  auto memory = TtlStream::Create();
  memory->CopyFrom(source, -1);  // whole source even from its end
  EXPECT_EQ(memory->WriteToAnsiStr(-1), data);
  auto file = TtlStream::Create(dir / L"copy.bin", ssStorer);
  file->CopyFrom(source, -1);
  EXPECT_EQ(file->GetPos(), static_cast<int64_t>(data.size()));
  EXPECT_EQ(source->GetPos(), static_cast<int64_t>(data.size()));
  EXPECT_TRUE(file->IsEqual(memory));

  // Overwrites at the position and extends.
  auto target = FromBytes("0123456789");
  // "abcd" written at 8 replaces "89" and adds two bytes, giving size 12.
  target->SetPos(8);
  target->CopyFrom(FromBytes("abcd"), -1);
  EXPECT_EQ(target->WriteToAnsiStr(-1), "01234567abcd");
  target->SetPos(2);
  // A count of 0 changes neither the position nor the size.
  target->CopyFrom(FromBytes("xyz"), 0);
  EXPECT_EQ(target->GetPos(), 2);
  EXPECT_EQ(target->Get_Size(), 12);

  auto shortSource = FromBytes("ab");
  try {
    // Three bytes are asked of a two-byte source.
    target->CopyFrom(shortSource, 3);
    FAIL();
  } catch (const AssertionError& e) {
    EXPECT_EQ(e.Message().rfind(L"TtlStream.CopyFrom (", 0), 0u);
  }
  // From a file into a fixed block.
  auto fixed = TtlStream::Create(static_cast<int64_t>(data.size()));
  // The fixed block is exactly the source size, so a file copy fills it; Memory(false) exposes it
  // from the start for the byte compare.
  fixed->CopyFrom(file, -1);
  EXPECT_EQ(std::memcmp(fixed->Memory(false), data.data(), data.size()), 0);
}

// A mirror has its own position starting at 0, reads the whole content, and leaves the owner's
// position at 17, for memory, file and fixed storage alike.
TEST(Stream, MirrorsReadWithTheirOwnPosition) {
  ScratchFolder dir(L"mirrors");
  std::string data = Pattern(3000);
  auto memory = FromBytes(data);
  auto file = TtlStream::Create(dir / L"m.bin", ssStorer);
  file->WriteStrBuf(data);
  auto fixed = TtlStream::Create(static_cast<int64_t>(data.size()));
  fixed->WriteStrBuf(data);
  for (auto& s : {memory, file, fixed}) {
    s->SetPos(17);
    auto mirror = s->CreateMirror();
    EXPECT_EQ(mirror->GetPos(), 0);
    EXPECT_EQ(mirror->WriteToAnsiStr(-1), data);
    EXPECT_EQ(s->GetPos(), 17);
  }
  // A memory mirror cannot grow the owner's storage, and survives the owner shrinking.
  auto mirror = memory->CreateMirror();
  // At the end of a memory mirror a write would need to grow the owner's storage, which raises an
  // AssertionError; the mirror still reads all the data after the owner is emptied and released.
  mirror->Last();
  EXPECT_THROW(mirror->WriteByte(1), AssertionError);
  memory->Set_Size(0);
  memory.reset();
  EXPECT_EQ(mirror->First()->WriteToAnsiStr(-1), data);
}

// Direct writing: Buffer points at the current position, ChunkSize tells how many bytes fit there,
// and CommitWrite advances by the bytes actually written.
TEST(Stream, DirectChunkWriting) {
  auto s = TtlStream::Create();
  std::string data = Pattern(2500);
  size_t done = 0;
  while (done < data.size()) {
    // Takes the smaller of the room behind Buffer and what is still to be written, so the loop
    // ends exactly at 2500 bytes.
    uint32_t k = std::min<uint32_t>(s->ChunkSize(), static_cast<uint32_t>(data.size() - done));
    std::memcpy(s->Buffer(), data.data() + done, k);
    s->CommitWrite(static_cast<int32_t>(k));
    done += k;
  }
  EXPECT_EQ(s->WriteToAnsiStr(-1), data);

  auto fixed = TtlStream::Create(int64_t{16});
  EXPECT_EQ(fixed->ChunkSize(), 16u);
  fixed->SetPos(4);
  // At position 4 of 16, only 12 bytes remain behind Buffer.
  EXPECT_EQ(fixed->ChunkSize(), 12u);  // never more than fits behind Buffer
  // Memory(true) starts at the position, Memory(false) at the start of the content.
  EXPECT_EQ(fixed->Buffer(), fixed->Memory(false) + 4);
  EXPECT_EQ(fixed->Memory(true), fixed->Memory(false) + 4);
  // Committing on a fixed block raises an AssertionError.
  EXPECT_THROW(fixed->CommitWrite(1), AssertionError);

  ScratchFolder dir(L"direct");
  auto file = TtlStream::Create(dir / L"d.bin", ssStorer);
  // A file stream offers none of the direct-writing calls.
  EXPECT_THROW(file->ChunkSize(), AssertionError);
  EXPECT_THROW(file->Buffer(), AssertionError);
  EXPECT_THROW(file->CommitWrite(1), AssertionError);
}

// Pos returns the absolute offset of the first match at or after the current position, -1 when
// there is none or the pattern is empty, and leaves the position unchanged.
TEST(Stream, SearchAcrossWindows) {
  ScratchFolder dir(L"search");
  std::string data(40000, '.');
  data.replace(16383, 4, "NEED");  // straddles the first window's end
  data.replace(40000 - 3, 3, "END");
  auto memory = FromBytes(data);
  auto file = TtlStream::Create(dir / L"s.bin", ssStorer);
  file->WriteStrBuf(data);
  for (auto& s : {memory, file}) {
    s->SetPos(5);
    EXPECT_EQ(s->Pos("NEED"), 16383);
    EXPECT_EQ(s->Pos("END"), 40000 - 3);
    EXPECT_EQ(s->Pos("absent"), -1);
    EXPECT_EQ(s->Pos(""), -1);
    EXPECT_EQ(s->GetPos(), 5);
    // From 16384 the search starts one byte after "NEED" begins, so it is not found.
    s->SetPos(16384);
    EXPECT_EQ(s->Pos("NEED"), -1);
  }

  // Lines: the wide divider may straddle the window too.
  std::wstring text = std::wstring(8191, L'x') + L"\r\nsecond\r\nthird";
  // 8191 wide characters take 16382 bytes, so the four-byte divider spans bytes 16382 to 16385 and
  // crosses 16384.
  auto lines = TtlStream::Create();
  lines->LoadFromStr(text);
  EXPECT_EQ(lines->ReadLine(L"\r\n"), std::wstring(8191, L'x'));
  EXPECT_EQ(lines->ReadLine(L"\r\n"), L"second");
  EXPECT_EQ(lines->ReadLine(L"\r\n"), L"third");
  EXPECT_EQ(lines->RemainSize(), 0);
  // At the end of the stream ReadLine returns an empty string.
  EXPECT_EQ(lines->ReadLine(L"\r\n"), L"");
}

// LoadFromStr stores UTF-16 bytes, so three characters give size 6, with the position at 0.
TEST(Stream, WholeContentHelpers) {
  ScratchFolder dir(L"whole");
  auto s = TtlStream::Create();
  s->LoadFromStr(L"hi\u00e9");
  EXPECT_EQ(s->Get_Size(), 6);
  EXPECT_EQ(s->GetPos(), 0);
  EXPECT_EQ(s->WriteToStr(2), L"h");
  EXPECT_EQ(s->WriteToStr(4), L"i\u00e9");
  EXPECT_EQ(s->WriteToStr(5), L"");
  EXPECT_EQ(s->WriteToStr(-1), L"hi\u00e9");
  s->SetPos(5);
  EXPECT_EQ(s->WriteToStr(1), std::wstring(1, L'\0'));  // an odd byte is half a character

  // Equality of content.
  EXPECT_TRUE(TtlStream::Create()->IsEqual(TtlStream::Create()));
  std::string big = Pattern(20000);
  auto a = FromBytes(big);
  std::string other = big;
  // A single flipped bit far into the content must make the streams differ, as must a length one
  // byte shorter.
  other[17000] ^= 1;
  EXPECT_TRUE(a->IsEqual(FromBytes(big)));
  EXPECT_FALSE(a->IsEqual(FromBytes(other)));
  EXPECT_FALSE(a->IsEqual(FromBytes(big.substr(1))));

  // Saving creates the folders and truncates.
  std::wstring name = dir / L"out\\saved.bin";
  // Saving must create the missing "out" folder below the scratch folder.
  WriteFileBytes(dir / L"placeholder", "");
  a->SaveToFile(name);
  EXPECT_EQ(FileBytes(name), big);
  // SaveToFile leaves the position at the end of the content.
  EXPECT_EQ(a->GetPos(), a->Get_Size());
  // A second save writes over the larger file and truncates it to one byte.
  FromBytes("x")->SaveToFile(name);
  EXPECT_EQ(FileBytes(name), "x");

  // A contiguous copy that leaves the position alone.
  a->SetPos(3);
  // Memory(false) must match the content from its start even though the position is 3.
  uint8_t* copy = a->Memory(false);
  EXPECT_EQ(std::memcmp(copy, big.data(), big.size()), 0);
  EXPECT_EQ(a->GetPos(), 3);
  // copy is not used after this call.
  a->FreeTmpMemory();

  // Locks are recursive.
  a->Lock();
  a->Lock();
  a->UnLock();
  a->UnLock();
  // Pack returns the same stream and resets the position to 0.
  EXPECT_EQ(a->Pack().get(), a.get());
  EXPECT_EQ(a->GetPos(), 0);
}

// The fake records what the resource loader asked for: the extension in upper case becomes the
// type and the whole name in upper case the name, while ".dll" gives an empty type.
TEST(Stream, ResourcesAndNetworkDrives) {
  FakeFileSystemScope scope;
  scope.fake->resource = std::vector<uint8_t>{'p', 'n', 'g'};
  auto logo = TtlStream::Create(L"logo.png", ssResource);
  EXPECT_EQ(scope.fake->askedType, L"PNG");
  EXPECT_EQ(scope.fake->askedName, L"LOGO");
  EXPECT_EQ(logo->WriteToAnsiStr(-1), "png");
  // A loaded resource is an in-memory temporary stream.
  EXPECT_EQ(logo->Mode(), ssTemporary);
  EXPECT_FALSE(logo->IsFileHeld());
  TtlStream::Create(L"lzma.dll", ssResource);
  EXPECT_EQ(scope.fake->askedType, L"");
  EXPECT_EQ(scope.fake->askedName, L"LZMA.DLL");
  scope.fake->resource.reset();
  // When the fake returns no resource, the stream is empty rather than an error.
  EXPECT_TRUE(TtlStream::Create(L"icon.svg", ssResource)->IsEmpty());
  EXPECT_EQ(scope.fake->askedType, L"SVG");

  // The fake's remote name carries a leading space and trailing NULs, yet the expanded path has
  // neither.
  scope.fake->remote = std::wstring(L" \\\\server\\share") + std::wstring(3, L'\0');
  EXPECT_EQ(ExpandNetDrive(L"Z:\\dir\\f.txt"), L"\\\\server\\share\\dir\\f.txt");
  // Only Z: maps to a remote name here; another drive and a text without a colon come back
  // unchanged.
  EXPECT_EQ(ExpandNetDrive(L"C:\\dir\\f.txt"), L"C:\\dir\\f.txt");
  EXPECT_EQ(ExpandNetDrive(L"Z"), L"Z");
}

// 2^31 bytes do not fit a signed 32-bit count, so writing it as a nested stream throws.
TEST(Stream, NestedStreamOverTwoGigabytesIsRefused) {
  ScratchFolder dir(L"nested-large");
  auto big = TtlStream::Create(dir / L"big.bin", ssStorer);
  big->Set_Size(int64_t(INT32_MAX) + 1);  // sparse where the file system allows it
  auto target = TtlStream::Create();
  EXPECT_THROW(target->WriteStream(big), Error);
  // Size 0 shows that no count was written before the failure.
  EXPECT_EQ(target->Get_Size(), 0);  // no count written that the reader would misread
}
