// Building a package with the builder's core from a 200 MiB mixed payload (half incompressible, half
// text-like, a few thousand files): build time and package size, beside the size and time of
// `xz -9 -T1` on a tar of the same payload (the same xz stream, made here with liblzma: preset 9, one
// thread, CRC64, over a ustar archive built in memory).
#include <lzma.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/registry.h"
#include "foundation/text.h"
#include "installer/engine_services.h"
#include "platform/code_page.h"
#include "platform/file_system.h"
#include "tools/pack/pack_builder.h"
#include "tools/pack/project.h"
#include "bench_clock.h"

using namespace ferry;
using ferry::bench::Clock;
using ferry::bench::Seconds;
namespace fs = std::filesystem;

namespace {

constexpr size_t c_Total = 200u << 20;
constexpr int c_Files = 3000;

// Pseudo-random bytes (incompressible) or lines of words (compresses like source text).
std::string Content(size_t size, uint32_t seed, bool text) {
  static const char* const words[] = {"install", "file", "registry", "value", "folder", "the", "of", "setup",
                                      "product", "version", "return", "if", "else", "for", "int", "std::wstring",
                                      "{", "}", "=", ";", "0", "1", "path", "name", "error", "log"};
  std::string out;
  out.reserve(size);
  uint32_t x = seed * 2654435761u + 7;
  while (out.size() < size) {
    x = x * 1664525u + 1013904223u;
    if (text) {
      out += words[(x >> 8) % (sizeof(words) / sizeof(words[0]))];
      out += (x >> 20) % 9 == 0 ? '\n' : ' ';
    } else {
      out.push_back(static_cast<char>(x >> 24));
    }
  }
  out.resize(size);
  return out;
}

void TarEntry(std::string& tar, const std::string& name, const std::string& data) {
  char header[512] = {};
  std::snprintf(header, 100, "%s", name.c_str());
  std::snprintf(header + 100, 8, "%07o", 0644);
  std::snprintf(header + 108, 8, "%07o", 0);
  std::snprintf(header + 116, 8, "%07o", 0);
  std::snprintf(header + 124, 12, "%011llo", static_cast<unsigned long long>(data.size()));
  std::snprintf(header + 136, 12, "%011o", 0);
  header[156] = '0';
  std::memcpy(header + 257, "ustar\00000", 8);
  std::memset(header + 148, ' ', 8);
  unsigned sum = 0;
  for (char c : header) sum += static_cast<unsigned char>(c);
  std::snprintf(header + 148, 8, "%06o", sum);
  tar.append(header, 512);
  tar += data;
  tar.append((512 - data.size() % 512) % 512, '\0');
}

}  // namespace

int main() {
  platform::InstallFileSystem();
  platform::InstallCodePage();
  StartEngine();

  fs::path root = fs::temp_directory_path() / "ferry-bench-pack";
  fs::remove_all(root);
  fs::create_directories(root / "payload");
  std::string tar;
  tar.reserve(c_Total + c_Files * 1024 + 4096);
  size_t written = 0;
  for (int i = 0; i < c_Files; ++i) {
    // Sizes vary around the mean; the last file takes what is left.
    size_t mean = c_Total / c_Files;
    size_t size = i + 1 == c_Files ? c_Total - written : mean / 4 + (static_cast<size_t>(i) * 7919u) % (mean * 3 / 2);
    bool text = i % 2 == 1;
    std::string name = "payload/d" + std::to_string(i % 40) + "/f" + std::to_string(i) + (text ? ".txt" : ".bin");
    std::string data = Content(size, static_cast<uint32_t>(i), text);
    fs::create_directories((root / name).parent_path());
    std::ofstream(root / name, std::ios::binary).write(data.data(), static_cast<std::streamsize>(data.size()));
    TarEntry(tar, name, data);
    written += size;
  }
  tar.append(1024, '\0');
  std::ofstream(root / "bench.ferry") << "Project : { Variables : { Product : \"Bench\" } }\n"
                                         "Script : { File : { Source : \"payload\\*.*\" Target : \"C:\\Bench\" } }\n";

  // The compiled script is dropped before the reference runs: a 32-bit process holds only one of them.
  int files = 0;
  double compileTime = 0, buildTime = 0;
  int64_t package = 0;
  auto start = std::chrono::steady_clock::now();
  {
    pack::TCompiledProject project = pack::CompileProject((root / "bench.ferry").wstring(), {});
    compileTime = Seconds(start);
    std::wstring output = (root / "BenchSetup.exe").wstring();
    package = pack::WritePackage(project, std::string(), output, L"").Stored;
    buildTime = Seconds(start);
    files = project.Files;
  }

  const double mib = 1024.0 * 1024.0;
  std::printf("bench_pack: %d files, %.1f MiB payload (half random, half text)\n", files,
              static_cast<double>(written) / mib);
  std::printf("  ferry-pack core: %.1f s (compile %.1f s), package %.1f MiB (%.1f%%)\n", buildTime, compileTime,
              static_cast<double>(package) / mib, 100.0 * static_cast<double>(package) / static_cast<double>(written));
  std::fflush(stdout);
  // Streamed through a small buffer: only the encoder's own memory comes on top of the tar.
  start = std::chrono::steady_clock::now();
  size_t xzSize = 0;
  {
    lzma_stream stream = LZMA_STREAM_INIT;
    lzma_ret ret = lzma_easy_encoder(&stream, 9, LZMA_CHECK_CRC64);
    std::vector<uint8_t> out(1 << 20);
    stream.next_in = reinterpret_cast<const uint8_t*>(tar.data());
    stream.avail_in = tar.size();
    while (ret == LZMA_OK) {
      stream.next_out = out.data();
      stream.avail_out = out.size();
      ret = lzma_code(&stream, LZMA_FINISH);
      xzSize += out.size() - stream.avail_out;
    }
    lzma_end(&stream);
    if (ret != LZMA_STREAM_END) {
      std::printf("xz reference failed: %d\n", static_cast<int>(ret));
      return 1;
    }
  }
  double xzTime = Seconds(start);

  std::printf("  xz -9 -T1 of the tar: %.1f s, %.1f MiB (%.1f%%)\n", xzTime, static_cast<double>(xzSize) / mib,
              100.0 * static_cast<double>(xzSize) / static_cast<double>(written));
  std::printf("  package / xz size ratio: %.3f\n", static_cast<double>(package) / static_cast<double>(xzSize));
  fs::remove_all(root);
  ReleaseOperations();
  return 0;
}
