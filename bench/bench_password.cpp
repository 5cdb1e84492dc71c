// The cost of one password guess against a protected package: the RC4 form of earlier builders (an
// MD5 of the password gives a 40-bit RC4 key, which decrypts the first bytes of a block) next to the
// sealed form (Argon2id at the cost the builder writes, then the key check).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

#include "foundation/stream.h"
#include "package/crypt_portable.h"
#include "package/package_key.h"
#ifdef _WIN32
#include "platform/file_system.h"
#endif
#include "bench_clock.h"

using namespace ferry;
using ferry::bench::Clock;
using ferry::bench::Seconds;

int main() {
#ifdef _WIN32
  platform::InstallFileSystem();
#endif
  // Earlier form: what an attacker repeats per guess is the hash and the key schedule; the 16 bytes
  // decrypted are enough to test the frame's first bytes.
  const int rounds = 200000;
  uint8_t block[16] = {};
  auto t = Clock::now();
  for (int i = 0; i < rounds; ++i) {
    std::string guess = "guess " + std::to_string(i);
    TRc4 rc4(Rc4KeyFromMd5(Md5(reinterpret_cast<const uint8_t*>(guess.data()), guess.size()), 40).data(), 16);
    rc4.Apply(block, sizeof block);
  }
  double old = Seconds(t) / rounds;
  std::printf("password guess, RC4 form (MD5, 40-bit key):  %10.3f us  %10.0f guesses/s per core, memory ~0 "
              "(and 2^40 keys cover every password)\n",
              old * 1e6, 1 / old);

  // Sealed form at the builder's cost: the header of a package sealed under another password.
  TPackageSealer sealer(L"the right password", TKdfCost{}, std::vector<uint8_t>(32, 3));
  ItlStreamPtr header = TtlStream::Create();
  header->WriteByte(c_ProtectionSealed);
  header->WriteBuf(sealer.Header().data(), int64_t(sealer.Header().size()));
  header->SetPos(0);
  TPackageProtection protection = ReadProtection(*header);
  double best = 1e9;
  for (int i = 0; i < 3; ++i) {
    t = Clock::now();
    try {
      TPackageKey::Open(protection, L"guess " + std::to_wstring(i));
    } catch (const PasswordError&) {
    }
    best = std::min(best, Seconds(t));
  }
  std::printf("password guess, sealed form (Argon2id t=%u, m=%u MiB): %10.3f s  %10.2f guesses/s per core, "
              "memory %u MiB per guess; %.0f times the RC4 form's time\n",
              protection.Cost().OpsLimit, protection.Cost().MemLimitKiB / 1024, best, 1 / best,
              protection.Cost().MemLimitKiB / 1024, best / old);
  return 0;
}
