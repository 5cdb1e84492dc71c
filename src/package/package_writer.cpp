/*
 * Appends a setup package to an output stream: the doubled marker and a zero Int32, then block A
 * unencrypted, then a protection byte and block B, then the script's Int64 total and its blocks.
 * Every block goes out through WriteFrame as an Int64 unpacked size, an Int64 stored size and the
 * stored bytes, and WriteFrame also adds to the byte counters. WriteProjectBlock creates the
 * sealer that WriteFrame uses for each later encrypted block, so for a sealed package it has to
 * run before WriteScript.
 */
#include "package/package_writer.h"

#include <lzma.h>

#include <algorithm>
#include <exception>
#include <thread>
#include <vector>

#include "foundation/errors.h"
#include "foundation/text.h"
#include "package/crypt.h"

namespace ferry {

namespace {

// Rewinds the stream and reads all of it. An empty stream gives an empty vector without a read,
// and a failed read throws.
std::vector<uint8_t> ReadAll(ItlStream& data) {
  data.SetPos(0);
  std::vector<uint8_t> bytes(static_cast<size_t>(data.Get_Size()));
  if (!bytes.empty() && !data.ReadBuf(bytes.data(), int64_t(bytes.size())))
    throw Error(L"Failed to read the data of a package block.");
  return bytes;
}

// What one encoder thread may hold: its match finder, the block and the frame growing beside it.
constexpr uint64_t c_EncoderBudget = 1024ull * 1024 * 1024;

// Takes one encoder's memory from the LZMA2 preset at the clamped level, with a dictionary sized
// for the block, and adds twice the block size. It answers the core count, capped by how many such
// encoders fit the budget, and never less than one. For example, with 200 MiB of encoder memory
// and 64 MiB blocks, each needs 328 MiB and 3 fit.
int EncoderThreads(const TPackageOptions& options) {
  lzma_options_lzma lzma{};
  lzma_lzma_preset(&lzma, uint32_t(std::clamp(options.Frame.Level, 0, 9)));
  lzma.dict_size = DictSizeFor(uint64_t(options.BlockSize));
  lzma_filter filters[2] = {{LZMA_FILTER_LZMA2, &lzma}, {LZMA_VLI_UNKNOWN, nullptr}};
  uint64_t each = lzma_raw_encoder_memusage(filters) + 2 * uint64_t(options.BlockSize);
  uint64_t fit = std::max<uint64_t>(1, c_EncoderBudget / each);
  return int(std::min<uint64_t>(std::max(1u, std::thread::hardware_concurrency()), fit));
}

}  // namespace

// The count comes first as an Int32. Names are trimmed and lower-cased, and texts are written
// unchanged.
void WriteVariableSet(ItlStream& out, const TVariableList& variables) {
  out.WriteInt(static_cast<int32_t>(variables.size()));
  for (const auto& [name, text] : variables) {
    out.WriteWideStr(LowerCase(Trim(name)));
    out.WriteWideStr(text);
  }
}

ItlStreamPtr BuildHeaderData(const TVariableList& variables, const TResourceList& resources) {
  ItlStreamPtr s = TtlStream::Create();
  WriteVariableSet(*s, variables);
  for (const auto& [name, data] : resources) {
    FERRY_ASSERT(!name.empty());
    s->WriteWideStr(name);
    s->WriteStream(data);
  }
  s->SetPos(0);
  return s;
}

// The fixed order here must match the order in which block B is read back.
ItlStreamPtr BuildProjectData(const TVariableList& variables, const TProjectStreams& streams) {
  ItlStreamPtr s = TtlStream::Create();
  WriteVariableSet(*s, variables);
  for (const ItlStreamPtr& part : {streams.Stages, streams.GlobalConfig, streams.Configuration,
                                   streams.UnInstallStages, streams.UnInstall, streams.PostUnInstall})
    s->WriteStream(part);
  s->WriteWideStr(streams.Help);
  s->WriteStream(streams.StartUp);
  s->SetPos(0);
  return s;
}

TPackageWriter::TPackageWriter(ItlStreamPtr out, TPackageOptions options)
    : FOut(std::move(out)), FOptions(std::move(options)) {
  FERRY_ASSERT(FOut && FOptions.BlockSize > 0);
}

TPackageWriter::~TPackageWriter() = default;

void TPackageWriter::WriteSignature() {
  // The package goes right behind the program image, as its overlay: the reader looks for it there.
  FOut->SetPos(FOut->Get_Size());
  // Built at run time: the doubled marker must never stand as one piece in a program image.
  std::string signature = std::string(DataMarker) + DataMarker;
  FOut->WriteStrBuf(signature);
  FOut->WriteInt(0);
}

void TPackageWriter::WriteBlock(const uint8_t* data, size_t size, bool encrypt) {
  WriteFrame(size, CompressFrame(data, size, FOptions.Frame), encrypt);
}

// A sealer seals the frame, given the unpacked size. Without a sealer, the frame is encrypted in
// place with the password. The sizes are written only after this, so the stored size is that of
// the encrypted bytes.
void TPackageWriter::WriteFrame(size_t size, std::vector<uint8_t> frame, bool encrypt) {
  if (encrypt && FSealer) {
    frame = FSealer->SealBlock(frame, static_cast<int64_t>(size));
  } else if (encrypt) {
    TCryptResult code =
        DoSingleEncryptBinaryData(FOptions.Password, frame.data(), static_cast<uint32_t>(frame.size()));
    if (code != c_CryptOk)
      throw Error(Format(L"Failed to encrypt the installation file. Error : %d", {static_cast<long long>(int32_t(code))}));
  }
  FOut->WriteInt64(static_cast<int64_t>(size));
  FOut->WriteInt64(static_cast<int64_t>(frame.size()));
  FOut->WriteBuf(frame.data(), static_cast<int64_t>(frame.size()));
  FUnpacked += static_cast<int64_t>(size);
  FStored += static_cast<int64_t>(frame.size());
}

void TPackageWriter::WriteHeaderBlock(ItlStream& data) {
  std::vector<uint8_t> bytes = ReadAll(data);
  FOut->WriteInt64(static_cast<int64_t>(bytes.size()));
  WriteBlock(bytes.data(), bytes.size(), false);
}

// The protection byte tells the reader how the later blocks are stored. The sealed form is
// followed by the sealer's header, and FSealer is kept for the script blocks.
void TPackageWriter::WriteProjectBlock(ItlStream& data) {
  bool protect = !FOptions.Password.empty();
  if (!protect) {
    FOut->WriteByte(c_ProtectionNone);
  } else if (FOptions.LegacyRc4) {
    FOut->WriteByte(c_ProtectionRc4);
  } else {
    FSealer = std::make_unique<TPackageSealer>(FOptions.Password, FOptions.Cost, FOptions.Seed);
    FOut->WriteByte(c_ProtectionSealed);
    FOut->WriteBuf(FSealer->Header().data(), int64_t(FSealer->Header().size()));
  }
  std::vector<uint8_t> bytes = ReadAll(data);
  FOut->WriteInt64(static_cast<int64_t>(bytes.size()));
  WriteBlock(bytes.data(), bytes.size(), protect);
}

// Each round reads at most `threads` blocks. For example, a 10 MiB script with 4 MiB blocks and
// two threads gives rounds of 4+4 MiB, then 2 MiB. An empty script writes only its total.
void TPackageWriter::WriteScript(ItlStream& script) {
  bool protect = !FOptions.Password.empty();
  int64_t total = script.Get_Size();
  FOut->WriteInt64(total);
  script.SetPos(0);
  // Blocks are independent: a round of them is compressed at once, one per thread, then written
  // in order. Each round holds its blocks and frames in memory.
  const int threads = FOptions.Threads > 0 ? FOptions.Threads : EncoderThreads(FOptions);
  for (int64_t left = total; left > 0;) {
    std::vector<std::vector<uint8_t>> blocks;
    for (int i = 0; i < threads && left > 0; ++i) {
      int64_t n = std::min(left, FOptions.BlockSize);
      blocks.emplace_back(static_cast<size_t>(n));
      if (!script.ReadBuf(blocks.back().data(), n)) throw Error(L"Failed to read the data of a package block.");
      left -= n;
    }
    std::vector<std::vector<uint8_t>> frames(blocks.size());
    std::vector<std::exception_ptr> errors(blocks.size());
    auto compress = [&](size_t i) {
      try {
        TFrameOptions frame = FOptions.Frame;
        // Each block has its own copy of the options, so finding x86 code in one block turns the
        // filter on for that block only.
        frame.X86 = frame.X86 || LooksLikeX86Code(blocks[i].data(), blocks[i].size());
        frames[i] = CompressFrame(blocks[i].data(), blocks[i].size(), frame);
      } catch (...) {
        errors[i] = std::current_exception();
      }
    };
    std::vector<std::thread> workers;
    // Block 0 is compressed on the calling thread. All workers are joined before errors are
    // rethrown in block order, so the frames before a failed block are already written.
    for (size_t i = 1; i < blocks.size(); ++i) workers.emplace_back(compress, i);
    compress(0);
    for (std::thread& worker : workers) worker.join();
    for (size_t i = 0; i < blocks.size(); ++i) {
      if (errors[i]) std::rethrow_exception(errors[i]);
      WriteFrame(blocks[i].size(), frames[i], protect);
    }
  }
}

}  // namespace ferry
