// Script block size and compression settings: package size, encode and decode time for blocks of 8, 16
// and 32 MiB over a mixed payload (files of about 70 KB, alternately random and text), with the
// incompressible stretches stored or not, and liblzma's extreme mode. One encoder thread, so the times
// compare CPU work; "decode s" is one block after another on one thread, "2 decoders s" the script
// delivery as the setup program runs it. The memory column is what the delivery holds at worst: the
// block handed over, the blocks decoded ahead, and each decoder's stored frame and dictionary.
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "foundation/stream.h"
#include "package/package_reader.h"
#include "package/package_writer.h"
#include "package/script_unpacker.h"
#ifdef _WIN32
#include "platform/file_system.h"
#endif
#include "bench_clock.h"

using namespace ferry;
using ferry::bench::Clock;
using ferry::bench::Seconds;

namespace {

std::string Payload(size_t total) {
  static const char* const words[] = {"install", "file", "registry", "value", "folder", "the", "of", "setup",
                                      "product", "version", "return", "if", "else", "for", "int", "std::wstring",
                                      "{", "}", "=", ";", "0", "1", "path", "name", "error", "log"};
  std::mt19937 rng(26);
  std::string out;
  out.reserve(total);
  for (int i = 0; out.size() < total; ++i) {
    size_t size = std::min<size_t>(17000 + rng() % 105000, total - out.size());
    size_t end = out.size() + size;
    if (i % 2) {
      while (out.size() < end) {
        out += words[rng() % (sizeof words / sizeof *words)];
        out += rng() % 9 == 0 ? '\n' : ' ';
      }
      out.resize(end);
    } else {
      while (out.size() < end) out.push_back(char(rng()));
    }
  }
  return out;
}

}  // namespace

int main() {
#ifdef _WIN32
  platform::InstallFileSystem();
#endif
  const size_t total = 64u << 20;
  std::string payload = Payload(total);
  ItlStreamPtr script = TtlStream::Create();
  script->WriteStrBuf(payload);
  std::printf("bench_blocks: %.0f MiB script, files of ~70 KB alternately random and text, one encoder thread\n",
              total / 1048576.0);
  std::printf("%-34s %10s %9s %9s %13s %12s\n", "setting", "MiB", "encode s", "decode s", "2 decoders s",
              "reader MiB");
  struct Setting {
    const char* name;
    int64_t block;
    bool store, extreme;
  } settings[] = {
      {"8 MiB blocks", 8 << 20, true, false},
      {"16 MiB blocks", 16 << 20, true, false},
      {"32 MiB blocks", 32 << 20, true, false},
      {"16 MiB, incompressible not stored", 16 << 20, false, false},
      {"16 MiB, extreme", 16 << 20, true, true},
  };
  for (const Setting& s : settings) {
    TPackageOptions options;
    options.BlockSize = s.block;
    options.Frame.StoreIncompressible = s.store;
    options.Frame.Extreme = s.extreme;
    ItlStreamPtr out = TtlStream::Create();
    TPackageWriter writer(out, options);
    auto t = Clock::now();
    writer.WriteScript(*script);
    double encode = Seconds(t);

    out->SetPos(8);
    t = Clock::now();
    int64_t unpacked = 0;
    while (out->RemainSize() > 0) unpacked += UnPackBlock(*out, nullptr, {})->Get_Size();
    double decode = Seconds(t);
    if (unpacked != int64_t(total)) {
      std::printf("%s: decoded %lld bytes\n", s.name, static_cast<long long>(unpacked));
      return 1;
    }
    out->SetPos(0);
    TScriptUnpacker unpacker(out, {}, {});
    unpacker.ReadTotalSize();
    unpacker.MarkScriptStart();
    t = Clock::now();
    unpacker.ResetUnPack();
    ItlStreamPtr data = unpacker.Data();
    int64_t delivered = 0;
    for (bool more = true; more;) {
      more = unpacker.AsyncUnPack(data);
      delivered += data->Get_Size();
      data->Clear();
    }
    double delivery = Seconds(t);
    if (delivered != int64_t(total)) {
      std::printf("%s: delivered %lld bytes\n", s.name, static_cast<long long>(delivered));
      return 1;
    }
    double reader = double(1 + TScriptUnpacker::c_BlocksAhead + 2 * TScriptUnpacker::c_Decoders) *
                    double(s.block) / 1048576.0;
    std::printf("%-34s %10.2f %9.1f %9.2f %13.2f %12.0f\n", s.name, writer.StoredBytes() / 1048576.0, encode,
                decode, delivery, reader);
    std::fflush(stdout);
  }
  return 0;
}
