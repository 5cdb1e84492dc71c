/*
 * Writes a test package with WriteTestPackage and reads it back with the reader functions, in the
 * setup's order: FindPackage, block A (header variables and resources), the protection, block B
 * (project variables and streams), then the script total and its blocks. Further tests check that
 * the thread count leaves the bytes unchanged, the signature search over many file shapes, reading
 * past data appended after the package, framing damage in a single block, and TScriptUnpacker.
 * TScriptUnpacker needs the stream at layout.ScriptTotal, then ReadTotalSize, MarkScriptStart and
 * ResetUnPack, before any AsyncUnPack.
 */
#include <gtest/gtest.h>

#include "support/message_of.h"

#include <functional>

#include "foundation/errors.h"
#include "foundation/text.h"
#include "package/package_reader.h"
#include "package/script_unpacker.h"
#include "package_fixture.h"

using namespace ferry;
using namespace ferry::test;

namespace {

// Keeps the written stream together with its layout, so tests can seek to block offsets in it.
struct Written {
  ItlStreamPtr file;
  TPackageLayout layout;
};

Written Write(const TTestPackage& p) {
  Written w{TtlStream::Create(), {}};
  w.layout = WriteTestPackage(p, w.file);
  return w;
}

using ferry::test::MessageOf;

// Reads the variable set as the store saves it, without the store.
std::vector<std::pair<std::wstring, std::wstring>> ReadVariableSet(ItlStream& s) {
  // A 32-bit count is followed by name and value pairs; a count of 0 or less gives an empty set.
  std::vector<std::pair<std::wstring, std::wstring>> out;
  for (int32_t n = s.ReadInt(); n > 0; --n) {
    // The name is read into a variable first because two ReadWideStr calls in one argument list
    // would run in an unspecified order.
    std::wstring name = s.ReadWideStr();
    out.emplace_back(name, s.ReadWideStr());
  }
  return out;
}

}  // namespace

TEST(Package, RoundTrip) {
  // The empty password writes an unsealed package (checked below), and the other writes a sealed
  // one, so both read paths run.
  for (const wchar_t* password : {L"", L"Secret 1"}) {
    TTestPackage p;
    p.Options.Password = password;
    p.Options.BlockSize = 1024;
    Written w = Write(p);
    EXPECT_EQ(w.layout.Signature, int64_t(p.Image.size()));  // right behind the image, no padding
    EXPECT_EQ(w.layout.ScriptBlocks.size(), 5u);  // 5000 bytes in blocks of at most 1024

    FindPackage(*w.file);
    // 8 bytes before BlockA is block A's unpacked size, which is compared with the header data's
    // length next.
    EXPECT_EQ(w.file->GetPos(), w.layout.BlockA - 8);
    EXPECT_EQ(w.file->ReadInt64(), int64_t(ContentOf(BuildHeaderData(p.Header, p.Resources)).size()));
    ItlStreamPtr a = TtlStream::Create();
    // Block A is never encrypted, whatever the password.
    UnPackBlock(*w.file, *a, nullptr);
    auto header = ReadVariableSet(*a);
    ASSERT_EQ(header.size(), p.Header.size());
    EXPECT_EQ(header[0].first, L"productid");
    EXPECT_EQ(header[0].second, p.Header[0].second);
    TResources resources;
    ReadResources(*a, resources);
    EXPECT_EQ(ContentOf(FindResource(resources, L"LEFTBANNER")), "\x89PNG banner");
    EXPECT_EQ(ContentOf(FindResource(resources, L"warningicon")), "<svg/>");
    EXPECT_EQ(MessageOf([&] { FindResource(resources, L"ErrorIcon"); }), L"Item not found");

    TPackageProtection protection = ReadProtection(*w.file);
    // The package is sealed exactly when the password is not empty.
    EXPECT_EQ(protection.Sealed(), *password != 0);
    auto key = protection.Protected() ? TPackageKey::Open(protection, password) : nullptr;
    w.file->ReadInt64();
    ItlStreamPtr b = TtlStream::Create();
    UnPackBlock(*w.file, *b, key.get());
    auto project = ReadVariableSet(*b);
    EXPECT_EQ(project.size(), p.Project.size());
    TProjectStreams streams = ReadProjectStreams(*b);
    EXPECT_EQ(ContentOf(streams.Stages), "stages");
    EXPECT_EQ(streams.Configuration->Get_Size(), 0);
    EXPECT_EQ(ContentOf(streams.PostUnInstall), "post");
    EXPECT_EQ(streams.Help, L"Help text");
    EXPECT_EQ(ContentOf(streams.StartUp), "startup");
    // Block B must be consumed completely: nothing may follow the project streams.
    EXPECT_EQ(b->RemainSize(), 0);

    EXPECT_EQ(w.file->ReadInt64(), int64_t(p.Script.size()));
    ItlStreamPtr script = TtlStream::Create();
    while (w.file->RemainSize() > 0) UnPackBlock(*w.file, *script, key.get());
    EXPECT_EQ(ContentOf(script), p.Script);
  }
}

// A fixed seed makes the output deterministic, so three threads must produce the same bytes as
// one. The default 5000-byte script in 700-byte blocks makes 8 blocks, so rounds of 3 run 3, 3 and
// 2.
TEST(Package, BlocksCompressedInParallelAreWrittenInOrder) {
  for (const wchar_t* password : {L"", L"pw"}) {
    TTestPackage p;
    p.Options.Password = password;
    p.Options.Seed = TestSeed();
    p.Options.BlockSize = 700;  // 8 blocks: rounds of 3 leave a short last round
    Written one = Write(p);
    p.Options.Threads = 3;
    Written three = Write(p);
    EXPECT_EQ(ContentOf(one.file), ContentOf(three.file));
    EXPECT_EQ(three.layout.ScriptBlocks.size(), 8u);
  }
}

TEST(Package, BlocksAreEncryptedAfterBlockA) {
  TTestPackage p;
  p.Options.Password = L"pw";
  Written w = Write(p);
  // Reading block B without the key fails like damage: sealed bytes are no frame.
  w.file->SetPos(w.layout.BlockB);
  ItlStreamPtr b = TtlStream::Create();
  // Without a key, sealed data is read as a plain frame and fails with the damage message.
  EXPECT_EQ(MessageOf([&] { UnPackBlock(*w.file, *b, nullptr); }), c_MsgFailedToUnpack);
  EXPECT_THROW(KeyOf(w.file, w.layout, L"wrong"), PasswordError);
  w.file->SetPos(w.layout.BlockB);
  std::vector<std::wstring> log;
  // The log callback records each stage name; a sealed block passes through Decrypt between Start
  // and Proceed.
  UnPackBlock(*w.file, *b, KeyOf(w.file, w.layout, L"pw").get(), [&](const std::wstring& line) { log.push_back(line); });
  EXPECT_EQ(log, (std::vector<std::wstring>{L"Start", L"Decrypt", L"Proceed", L"Finalize", L"End"}));
}

TEST(Package, SignatureSearch) {
  struct Case {
    const char* what;
    std::function<void(ItlStreamPtr&)> make;
    bool found;
  } cases[] = {
      {"written package", [](ItlStreamPtr& f) { WriteTestPackage(TTestPackage(), f); }, true},
      {"empty file", [](ItlStreamPtr&) {}, false},
      {"no program image: searched from the first byte",
       [](ItlStreamPtr& f) {
         // With no program image to parse, the search starts at byte 0 and finds the doubled
         // marker after the 6000 bytes.
         f->WriteStrBuf(std::string(6000, 'M') + DataMarker + DataMarker);
         f->WriteStrBuf(std::string(1500, 'x'));
       },
       true},
      {"nothing after the signature",
       [](ItlStreamPtr& f) { f->WriteStrBuf(ImageOf(4000) + DataMarker + DataMarker); }, false},
      {"marker only once",
       [](ItlStreamPtr& f) { f->WriteStrBuf(ImageOf(4000) + DataMarker + std::string(100, 'x')); }, false},
      // The program's own data may hold the signature text: only what follows the image counts.
      {"signature inside the program image",
       [](ItlStreamPtr& f) {
         std::string image = ImageOf(4000);
         // The doubled marker is placed inside the image, and only 'x' bytes follow the image, so
         // nothing counts as a package.
         image.replace(1000, c_SignatureLength, std::string(DataMarker) + DataMarker);
         f->WriteStrBuf(image + std::string(100, 'x'));
       },
       false},
      {"image shorter than its section table says",
       [](ItlStreamPtr& f) { f->WriteStrBuf(ImageOf(4000).substr(0, 3000) + DataMarker + DataMarker + "xxxx"); },
       false},
      {"package behind the zero padding of earlier builders",
       [](ItlStreamPtr& f) {
         TTestPackage p;
         // The image is padded with zeros up to InitialPos, and the package starts behind the
         // padding.
         p.Image = ImageOf(4000) + std::string(size_t(InitialPos) - 4000, '\0');
         WriteTestPackage(p, f);
       },
       true},
  };
  for (const auto& c : cases) {
    ItlStreamPtr f = TtlStream::Create();
    c.make(f);
    // MessageOf gives "(no error)" when nothing was thrown.
    EXPECT_EQ(MessageOf([&] { FindPackage(*f); }), c.found ? L"(no error)" : c_MsgSetupDataNotFound) << c.what;
  }
}

TEST(Package, ReadsPastACertificateAppendedAfterSigning) {
  // A code signature appends its certificate table behind the package; the script's blocks are counted
  // by their sizes, so the reader never looks at it.
  TTestPackage p;
  p.Options.BlockSize = 1500;
  Written w = Write(p);
  w.file->SetPos(w.file->Get_Size());
  // 1000 bytes of 0x30 are appended behind the last script block.
  w.file->WriteStrBuf(std::string(1000, '\x30'));
  TScriptUnpacker unpacker(w.file, nullptr, {});
  // The unpacker reads the script total at this position, so it must be set first.
  w.file->SetPos(w.layout.ScriptTotal);
  unpacker.ReadTotalSize();
  unpacker.MarkScriptStart();
  unpacker.ResetUnPack();
  ItlStreamPtr script = unpacker.Data();
  while (unpacker.AsyncUnPack(script)) {
  }
  EXPECT_EQ(ContentOf(script), p.Script);
  FindPackage(*w.file);
  EXPECT_EQ(w.file->GetPos(), w.layout.BlockA - 8);
}

TEST(Package, DamagedBlocks) {
  TTestPackage p;
  p.Options.BlockSize = 2000;
  // Each case damages a copy of these bytes and unpacks block B alone, without a key.
  const Written good = Write(p);
  const std::string bytes = ContentOf(good.file);
  const int64_t blockB = good.layout.BlockB;
  auto patch64 = [](std::string& s, int64_t at, int64_t v) {
    for (int i = 0; i < 8; ++i) s[size_t(at + i)] = char(uint64_t(v) >> (8 * i));
  };
  struct Case {
    const char* what;
    std::function<void(std::string&)> damage;
  } cases[] = {
      {"truncated inside the block", [&](std::string& s) { s.resize(size_t(blockB + 40)); }},
      {"truncated inside the header", [&](std::string& s) { s.resize(size_t(blockB + 12)); }},
      {"flipped byte inside the frame", [&](std::string& s) { s[size_t(blockB + 16 + 10)] ^= 0x04; }},
      {"wrong checksum", [&](std::string& s) { s[size_t(good.layout.ScriptTotal - 1)] ^= 0x01; }},
      {"stored size larger than the file", [&](std::string& s) { patch64(s, blockB + 8, int64_t(1) << 40); }},
      {"negative stored size", [&](std::string& s) { patch64(s, blockB + 8, -5); }},
      {"unpacked size beyond what the frame can hold", [&](std::string& s) { patch64(s, blockB, int64_t(1) << 44); }},
      {"unpacked size too small", [&](std::string& s) { patch64(s, blockB, 3); }},
  };
  for (const auto& c : cases) {
    std::string damaged = bytes;
    c.damage(damaged);
    ItlStreamPtr f = StreamOf(damaged);
    f->SetPos(blockB);
    ItlStreamPtr dest = TtlStream::Create();
    EXPECT_EQ(MessageOf([&] { UnPackBlock(*f, *dest, nullptr); }), c_MsgFailedToUnpack) << c.what;
    // A failing block leaves nothing half-written in the destination.
    EXPECT_EQ(dest->Get_Size(), 0) << c.what;
  }
}

// 3000 bytes in 700-byte blocks make 5 blocks: four of 700 and one of 200.
TEST(ScriptUnpacker, DeliversBlocksInOrder) {
  for (const wchar_t* password : {L"", L"pw"}) {
    TTestPackage p;
    p.Options.Password = password;
    p.Options.BlockSize = 700;
    p.Script = ScriptBytes(3000);
    Written w = Write(p);
    w.file->SetPos(w.layout.ScriptTotal);
    auto key = KeyOf(w.file, w.layout, password);
    // The key provider returns the captured key, which is null for the empty password.
    TScriptUnpacker unpacker(w.file, [key] { return key; }, {});
    unpacker.ReadTotalSize();
    unpacker.MarkScriptStart();
    EXPECT_EQ(unpacker.TotalSize(), 3000);
    for (int pass = 0; pass < 2; ++pass) {  // every pass over the script starts from its first block
      unpacker.ResetUnPack();
      ItlStreamPtr data = unpacker.Data();
      EXPECT_EQ(data->Get_Size(), 0);  // the first block is on its way, not yet handed over
      int handovers = 0;
      while (unpacker.AsyncUnPack(data)) ++handovers;
      EXPECT_EQ(handovers, 4);  // five blocks: four more after the first
      EXPECT_EQ(ContentOf(data), p.Script);
    }
    // Seeking to an absolute position drops the blocks before it.
    unpacker.ResetUnPack();
    unpacker.AsyncUnPack(unpacker.Data());
    // 2100 is 3 × 700, the start of the fourth block, so the data stream holds the script from
    // there with its reading position at 0.
    unpacker.SeekScript(2100);
    EXPECT_EQ(unpacker.DataOffset(), 2100);
    EXPECT_EQ(unpacker.Data()->GetPos(), 0);
    EXPECT_EQ(unpacker.Data()->ReadStrBuf(10), p.Script.substr(2100, 10));
  }
}

TEST(ScriptUnpacker, ReadAheadFailureReachesTheCaller) {
  TTestPackage p;
  p.Options.BlockSize = 700;
  p.Script = ScriptBytes(2000);
  Written w = Write(p);
  std::string bytes = ContentOf(w.file);
  // Flips a bit 20 bytes into the second block's stored frame.
  bytes[size_t(w.layout.ScriptBlocks[1] + 16 + 20)] ^= 0x10;
  ItlStreamPtr f = StreamOf(bytes);
  f->SetPos(w.layout.ScriptTotal);
  TScriptUnpacker unpacker(f, nullptr, {});
  unpacker.ReadTotalSize();
  unpacker.MarkScriptStart();
  unpacker.ResetUnPack();
  ItlStreamPtr data = unpacker.Data();
  EXPECT_TRUE(unpacker.AsyncUnPack(data));  // block 1 arrives, block 2 is read ahead
  EXPECT_EQ(data->Get_Size(), 700);
  EXPECT_EQ(MessageOf([&] { unpacker.AsyncUnPack(data); }), c_MsgFailedToUnpack);
}
