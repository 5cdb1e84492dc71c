// Stream and JSON throughput: chunked-memory writing and reading of a 256 MiB stream, file-stream
// CopyFrom, and reading a large generated operation text.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/json.h"
#include "foundation/stream.h"
#ifdef _WIN32
#include "platform/file_system.h"
#endif
#include "bench_clock.h"

using namespace ferry;
using ferry::bench::Clock;
using ferry::bench::Seconds;

namespace {

// MB/s counts decimal megabytes while the amount is printed in MiB.
void Report(const char* what, double bytes, double seconds) {
  std::printf("%-48s %9.1f MB/s  (%.0f MiB in %.3f s)\n", what, bytes / 1e6 / seconds, bytes / 1048576.0, seconds);
}

}  // namespace

int main() {
#ifdef _WIN32
  platform::InstallFileSystem();
#endif
  constexpr int64_t total = 256ll << 20;
  std::vector<uint8_t> block(64 << 10);
  // Multiplying the index by 31 fills the block with changing bytes instead of one repeated value.
  for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(i * 31);

  auto memory = TtlStream::Create();
  auto t = Clock::now();
  // 256 MiB in 64 KiB blocks is 4096 writes.
  for (int64_t done = 0; done < total; done += static_cast<int64_t>(block.size()))
    memory->WriteBuf(block.data(), static_cast<int64_t>(block.size()));
  Report("chunked memory write, 64 KiB blocks", total, Seconds(t));

  memory->First();
  t = Clock::now();
  uint64_t sum = 0;
  for (int64_t done = 0; done < total; done += static_cast<int64_t>(block.size())) {
    memory->ReadBuf(block.data(), static_cast<int64_t>(block.size()));
    // One byte from each block goes into the checksum printed at the end, so every read's result
    // is used.
    sum += block[7];
  }
  Report("chunked memory read, 64 KiB blocks", total, Seconds(t));

  // Writing in place: the producer fills the stream's own chunk, no intermediate block.
  auto direct = TtlStream::Create();
  t = Clock::now();
  for (int64_t done = 0; done < total;) {
    // Each pass fills whatever ChunkSize reports and commits that many bytes, so done can pass
    // total by part of a chunk.
    uint32_t k = direct->ChunkSize();
    // The fill byte is the low byte of the running count, so it changes from chunk to chunk.
    std::memset(direct->Buffer(), static_cast<int>(done & 0xff), k);
    direct->CommitWrite(static_cast<int32_t>(k));
    done += k;
  }
  Report("chunked memory write in place (ChunkSize/Buffer)", total, Seconds(t));
  direct.reset();

  constexpr int64_t fileBytes = 128ll << 20;
  // The memory stream is cut to 128 MiB, so the copies that follow move that amount.
  memory->Set_Size(fileBytes);
  auto target = TtlStream::Create(L"", ssTemporary, 0);
  t = Clock::now();
  target->CopyFrom(memory, -1);
  // The flush is inside the timing, so writes still buffered count toward the copy's time.
  target->Flush();
  Report("CopyFrom memory -> file, 128 MiB", fileBytes, Seconds(t));
  memory.reset();

  auto copy = TtlStream::Create(L"", ssTemporary, 0);
  t = Clock::now();
  copy->CopyFrom(target, -1);
  copy->Flush();
  Report("CopyFrom file -> file, 128 MiB", fileBytes, Seconds(t));

  auto back = TtlStream::Create();
  t = Clock::now();
  back->CopyFrom(copy, -1);
  Report("CopyFrom file -> chunked memory, 128 MiB", fileBytes, Seconds(t));
  back.reset();
  copy.reset();
  target.reset();

  std::wstring text;
  // Records are added until the text holds 16 Mi wide characters; the read rate is then counted in
  // characters, not bytes.
  for (int i = 0; text.size() < (16u << 20); ++i) {
    text += L"File : { Action : \"Install\" Target = 'C:\\Program Files\\Product\\file" + std::to_wstring(i) +
            L".dll' /* shared */ Size : \"123456\" Flags : [\"a\", \"b\"] Options : { Overwrite : \"True\" } }\r\n";
  }
  t = Clock::now();
  auto root = TtlJSON::FromText(text);
  Report("JSON read of a generated operation text", static_cast<double>(text.size()), Seconds(t));
  t = Clock::now();
  auto built = root->Data();
  // The write rate is taken from the size of the data it produced, not from the size of the text
  // read.
  Report("JSON write of the same tree", static_cast<double>(built->Get_Size()), Seconds(t));
  std::printf("(%d operations read; checksum %llu)\n", root->Count(), static_cast<unsigned long long>(sum));
  return 0;
}
