// The script delivery with two decoders ahead of the player: order, failures at their own block,
// stopping in the middle, and the bound on the blocks held ahead.
#include <gtest/gtest.h>

#include "support/message_of.h"

#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "package/package_reader.h"
#include "package/script_unpacker.h"
#include "package_fixture.h"

using namespace ferry;
using namespace ferry::test;

namespace {

constexpr int64_t c_Block = 100;

struct Script {
  TTestPackage package;
  ItlStreamPtr file = TtlStream::Create();
  TPackageLayout layout;
  explicit Script(size_t size, const wchar_t* password = L"") {
    package.Options.BlockSize = c_Block;
    package.Options.Password = password;
    package.Script = ScriptBytes(size);
    layout = WriteTestPackage(package, file);
  }
};

std::unique_ptr<TScriptUnpacker> UnpackerFor(const ItlStreamPtr& file, const TPackageLayout& layout,
                                             std::wstring password = L"") {
  auto key = KeyOf(file, layout, password);
  auto unpacker = std::make_unique<TScriptUnpacker>(file, [key] { return key; }, TUnPackLog{});
  file->SetPos(layout.ScriptTotal);
  unpacker->ReadTotalSize();
  unpacker->MarkScriptStart();
  return unpacker;
}

// Counts the decoded blocks that are still alive anywhere, and lets a test wait for the decoders.
struct DecodedBlocks {
  std::mutex lock;
  std::condition_variable changed;
  std::vector<std::weak_ptr<ItlStream>> blocks;
  size_t mostAlive = 0;

  size_t Alive() {
    size_t n = 0;
    for (auto& b : blocks) n += !b.expired();
    return n;
  }
  void Hook(TScriptUnpacker& unpacker) {
    unpacker.SetDecodedHook([this](const ItlStreamPtr& block) {
      std::lock_guard guard(lock);
      blocks.push_back(block);
      mostAlive = std::max(mostAlive, Alive());
      changed.notify_all();
    });
  }
  void WaitFor(size_t decoded) {
    std::unique_lock guard(lock);
    changed.wait(guard, [&] { return blocks.size() >= decoded; });
  }
};

}  // namespace

TEST(ScriptUnpackerDecoders, ManySmallBlocksArriveInOrder) {
  for (const wchar_t* password : {L"", L"pw"}) {
    Script s(60 * c_Block + 37, password);  // 61 blocks, the last one short
    auto unpacker = UnpackerFor(s.file, s.layout, password);
    unpacker->ResetUnPack();
    ItlStreamPtr data = unpacker->Data();
    int handovers = 0;
    while (unpacker->AsyncUnPack(data)) {
      ++handovers;
      EXPECT_EQ(data->GetPos(), 0);  // appended behind, the reading position stays
    }
    EXPECT_EQ(handovers, 60);
    EXPECT_EQ(ContentOf(data), s.package.Script) << "password: " << password;
  }
}

// Delivered again from the block that holds a position, after the player dropped it: the same bytes,
// then the blocks after it; from the middle of a delivery and after its end, and after a jump ahead.
TEST(ScriptUnpackerDecoders, DeliveredAgainFromAnEarlierBlock) {
  for (const wchar_t* password : {L"", L"pw"}) {
    Script s(20 * c_Block + 37, password);
    const std::string& script = s.package.Script;
    auto unpacker = UnpackerFor(s.file, s.layout, password);
    unpacker->ResetUnPack();
    ItlStreamPtr data = unpacker->Data();
    for (int k = 0; k < 9; ++k) unpacker->AsyncUnPack(data);  // blocks 0..9 are in
    struct Step {
      int64_t position, start;
      int more;  // blocks asked for afterwards
    } steps[] = {{5 * c_Block + 3, 5 * c_Block, 3},
                 {0, 0, 0},
                 {c_Block - 1, 0, 30},
                 {20 * c_Block + 36, 20 * c_Block, 1},
                 {17 * c_Block, 17 * c_Block, 1}};
    for (const Step& step : steps) {
      EXPECT_EQ(unpacker->ReloadFrom(step.position, data), step.start) << step.position;
      for (int k = 0; k < step.more; ++k) unpacker->AsyncUnPack(data);
      const std::string held = ContentOf(data);
      EXPECT_EQ(held, script.substr(size_t(step.start), held.size())) << step.position;
      EXPECT_GE(held.size(), size_t(std::min<int64_t>(c_Block, int64_t(script.size()) - step.start)));
    }
    // Never delivered: beyond what was read so far.
    unpacker->ResetUnPack();
    EXPECT_FALSE(MessageOf([&] { unpacker->ReloadFrom(-1, unpacker->Data()); }).empty());
  }
}

TEST(ScriptUnpackerDecoders, ADamagedBlockFailsWhenItIsAskedFor) {
  const Script s(12 * c_Block);
  const std::string good = ContentOf(s.file);
  auto flip = [&](size_t k) {
    return [&, k](std::string& b) { b[size_t(s.layout.ScriptBlocks[k] + 16 + 5)] ^= 0x21; };
  };
  auto cut = [&](size_t k) { return [&, k](std::string& b) { b.resize(size_t(s.layout.ScriptBlocks[k] + 20)); }; };
  auto storedTooLarge = [&](size_t k) {
    return [&, k](std::string& b) { b[size_t(s.layout.ScriptBlocks[k] + 8 + 5)] = 0x7F; };
  };
  struct Case {
    const char* what;
    size_t block;
    std::function<void(std::string&)> damage;
  } cases[] = {
      {"first block flipped", 0, flip(0)},          {"second block flipped", 1, flip(1)},
      {"middle block flipped", 6, flip(6)},         {"last block flipped", 11, flip(11)},
      {"file cut inside block 4", 4, cut(4)},       {"stored size of block 3 beyond the file", 3, storedTooLarge(3)},
      {"file cut inside the last block", 11, cut(11)},
  };
  for (const Case& c : cases) {
    std::string bytes = good;
    c.damage(bytes);
    ItlStreamPtr file = StreamOf(bytes);
    auto unpacker = UnpackerFor(file, s.layout);
    unpacker->ResetUnPack();
    ItlStreamPtr data = unpacker->Data();
    for (size_t k = 0; k < c.block; ++k) ASSERT_TRUE(unpacker->AsyncUnPack(data)) << c.what;
    EXPECT_EQ(ContentOf(data), s.package.Script.substr(0, size_t(c.block * c_Block))) << c.what;
    EXPECT_EQ(MessageOf([&] { unpacker->AsyncUnPack(data); }), c_MsgFailedToUnpack) << c.what;
    // Nothing after the damaged block is handed over, however often the player asks.
    EXPECT_EQ(MessageOf([&] { unpacker->AsyncUnPack(data); }), c_MsgFailedToUnpack) << c.what;
    EXPECT_EQ(data->Get_Size(), int64_t(c.block * c_Block)) << c.what;
    // A new pass starts cleanly (and fails at the same block again).
    unpacker->ResetUnPack();
    EXPECT_EQ(unpacker->Data()->Get_Size(), 0) << c.what;
    // Checked whole before anything is delivered, the package fails the same way, and the delivery
    // that is under way is not disturbed.
    EXPECT_EQ(MessageOf([&] { unpacker->VerifyScript(); }), c_MsgFailedToUnpack) << c.what;
    if (c.block > 0) {
      EXPECT_TRUE(unpacker->AsyncUnPack(unpacker->Data())) << c.what;
      EXPECT_EQ(ContentOf(unpacker->Data()), s.package.Script.substr(0, size_t(c_Block))) << c.what;
    }
  }
  // The intact package passes the check, protected or not (the blocks are decrypted with the password).
  for (const wchar_t* password : {L"", L"pw 1"}) {
    const Script intact(12 * c_Block, password);
    auto unpacker = UnpackerFor(intact.file, intact.layout, password);
    EXPECT_EQ(MessageOf([&] { unpacker->VerifyScript(); }), c_NoError) << (*password ? "protected" : "plain");
    // A wrong password never gets as far: the package's key check refuses it.
    if (*password) {
      EXPECT_THROW(UnpackerFor(intact.file, intact.layout, L"other"), PasswordError);
    }
  }
}

TEST(ScriptUnpackerDecoders, BlocksEndingBeforeTheTotalFail) {
  // The total promises more than the blocks hold; what follows them is not taken for a block.
  Script s(3 * c_Block);
  s.file->SetPos(s.layout.ScriptTotal);
  s.file->WriteInt64(3 * c_Block + 1);
  s.file->SetPos(s.file->Get_Size());
  s.file->WriteStrBuf(std::string(16, '\0'));  // a header of an empty block, then the end of the file
  auto unpacker = UnpackerFor(s.file, s.layout);
  unpacker->ResetUnPack();
  ItlStreamPtr data = unpacker->Data();
  std::wstring message = MessageOf([&] {
    while (unpacker->AsyncUnPack(data)) {
    }
  });
  EXPECT_EQ(message, c_MsgFailedToUnpack);
  EXPECT_EQ(ContentOf(data), s.package.Script);
  EXPECT_EQ(MessageOf([&] { unpacker->VerifyScript(); }), c_MsgFailedToUnpack);
}

TEST(ScriptUnpackerDecoders, ResetAndReleaseInTheMiddle) {
  Script s(200 * c_Block);
  for (int handed : {0, 1, 5}) {
    // Released while the decoders are busy right after the start.
    UnpackerFor(s.file, s.layout)->ResetUnPack();
    // With the queue full and both decoders waiting for room: a new pass, then release.
    DecodedBlocks decoded;  // outlives the decoders that report to it
    auto unpacker = UnpackerFor(s.file, s.layout);
    decoded.Hook(*unpacker);
    unpacker->ResetUnPack();
    for (int k = 0; k < handed; ++k) unpacker->AsyncUnPack(unpacker->Data());
    decoded.WaitFor(size_t(handed) + TScriptUnpacker::c_BlocksAhead);
    unpacker->ResetUnPack();
    ItlStreamPtr data = unpacker->Data();
    for (int k = 0; k < 3; ++k) unpacker->AsyncUnPack(data);
    EXPECT_EQ(ContentOf(data), s.package.Script.substr(0, 3 * c_Block)) << handed;
    decoded.WaitFor(size_t(handed) + 2 * TScriptUnpacker::c_BlocksAhead + 3);
  }
}

TEST(ScriptUnpackerDecoders, BlocksAheadStayWithinTheBound) {
  Script s(40 * c_Block);
  DecodedBlocks decoded;
  auto unpacker = UnpackerFor(s.file, s.layout);
  decoded.Hook(*unpacker);
  unpacker->ResetUnPack();
  ItlStreamPtr data = unpacker->Data();
  const size_t bound = TScriptUnpacker::c_BlocksAhead;
  for (size_t handed = 0;; ++handed) {
    // Give the decoders every chance to run ahead before the player takes the next block.
    decoded.WaitFor(std::min<size_t>(handed + bound, 40));
    {
      std::lock_guard guard(decoded.lock);
      EXPECT_LE(decoded.Alive(), bound) << handed;
    }
    // Handed-over blocks live on only in the player's stream.
    if (!unpacker->AsyncUnPack(data)) break;
    data->Clear();
  }
  std::lock_guard guard(decoded.lock);
  EXPECT_EQ(decoded.blocks.size(), 40u);
  EXPECT_LE(decoded.mostAlive, bound);
  EXPECT_EQ(decoded.Alive(), 0u);
}

// Offsets beyond 4 GiB: a package behind a sparse hole of 5 GiB (nothing written there) is read block by
// block, delivered again from an earlier block, verified whole; a block claimed beyond the file's end is
// damage, and no size from such a header is allocated.
TEST(ScriptUnpackerDecoders, BlocksBeyond4GiB) {
  const std::wstring path =
      (std::filesystem::temp_directory_path() / ("ferry-sparse-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + ".bin")).wstring();
  for (const wchar_t* password : {L"", L"pw"}) {
    Script s(0);
    s.package.Script = ScriptBytes(12 * c_Block + 5);
    s.package.Options.Password = password;
    {
      ItlStreamPtr file = TtlStream::Create(path, ssPersistent);
      file->Set_Size(0);
      s.layout = WriteTestPackage(s.package, file, int64_t(5) << 30);
    }
    ItlStreamPtr file = TtlStream::Create(path, ssLoader);
    ASSERT_GT(s.layout.ScriptBlocks.front(), int64_t(5) << 30);
    auto unpacker = UnpackerFor(file, s.layout, password);
    EXPECT_EQ(unpacker->TotalSize(), int64_t(s.package.Script.size()));
    unpacker->VerifyScript();
    unpacker->ResetUnPack();
    ItlStreamPtr data = unpacker->Data();
    while (unpacker->AsyncUnPack(data)) {
    }
    EXPECT_EQ(ContentOf(data), s.package.Script);
    EXPECT_EQ(unpacker->ReloadFrom(7 * c_Block + 1, data), 7 * c_Block);
    while (unpacker->AsyncUnPack(data)) {
    }
    EXPECT_EQ(ContentOf(data), s.package.Script.substr(7 * c_Block));
    // Headers that point past the end of the file, or claim more than it holds.
    EXPECT_EQ(MessageOf([&] { ReadStoredBlock(*file, s.layout.End + (int64_t(1) << 32), {}); }),
              c_MsgFailedToUnpack);
    unpacker.reset();
    file.reset();
    {
      ItlStreamPtr damaged = TtlStream::Create(path, ssPersistent);
      damaged->SetPos(s.layout.ScriptBlocks[3] + 8);
      damaged->WriteInt64(int64_t(3) << 32);
    }
    file = TtlStream::Create(path, ssLoader);
    EXPECT_EQ(MessageOf([&] { ReadStoredBlock(*file, s.layout.ScriptBlocks[3], {}); }), c_MsgFailedToUnpack);
    file.reset();
    std::filesystem::remove(std::filesystem::path(path));
  }
}
