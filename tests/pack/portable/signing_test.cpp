// The builder's reading of osslsigncode: its arguments, and what its answers mean. The outputs below are
// osslsigncode 2.9's own, recorded on a self-signed test certificate.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "foundation/errors.h"
#include "foundation/text.h"
#include "tools/pack/code_signing.h"

namespace ferry::test {
namespace {

// This recorded output is parsed in VerifyReportJudged. The test expects the parse to give an
// unverified signature, matching digests, the chain error "self-signed certificate" and both
// validity dates.
const char c_SelfSignedVerify[] =
    "PE checksum   : 0004453F\n\nSignature Index: 0  (Primary Signature)\n\n"
    "Message digest algorithm  : SHA256\n"
    "Current message digest    : 111AE09628033FA4966994E1A110813EEC74EB455A4F05887D38A0E7EB6BB792 \n"
    "Calculated message digest : 111AE09628033FA4966994E1A110813EEC74EB455A4F05887D38A0E7EB6BB792 \n\n"
    "Signer's certificate:\n\t------------------\n\tSigner #0:\n\t\tSubject: /CN=Ferry Test\n"
    "\t\tIssuer : /CN=Ferry Test\n\t\tSerial : 742AC3178E36215AE980B6E979DA697C4736E927\n"
    "\t\tCertificate expiration date:\n\t\t\tnotBefore : Dec 13 23:02:11 2026 GMT\n"
    "\t\t\tnotAfter : Dec 15 23:02:11 2026 GMT\n\n"
    "Timestamp is not available\n\nSigning certificate chain verified using:\n\t------------------\n"
    "\tSigner #0:\n\t\tSubject: /CN=Ferry Test\n\n\tError: self-signed certificate\n\n"
    "PKCS7_verify error\nSignature verification: failed\n\nNumber of verified signatures: 1\nFailed\n";

// This dereferences the optional unchecked, so it is used only on texts expected to parse; a
// failing text is tested directly, as with the unknown month below.
std::time_t At(const char* text) { return *pack::ParseCertificateTime(text); }

}  // namespace

TEST(Signing, PasswordNeverAnArgument) {
  // The fields are given in declaration order. The third is the time stamp URL named by failure
  // messages, and with it and the fourth left empty the argument list carries no optional entries.
  pack::TSignOptions o{L"/keys/my key.pfx", L"Hunter2!", L"", L""};
  std::vector<std::wstring> plain = pack::SignArguments(o, L"in.exe", L"out.exe");
  // The password text never appears in the arguments. Instead, -readpass is given "-", and the
  // digest is fixed to sha256.
  EXPECT_EQ(plain, (std::vector<std::wstring>{L"sign", L"-pkcs12", L"/keys/my key.pfx", L"-readpass", L"-", L"-h",
                                              L"sha256", L"-in", L"in.exe", L"-out", L"out.exe"}));
  o.TimestampUrl = L"http://ts.example/rfc3161";
  o.Description = L"Demo \"Setup\"";
  std::vector<std::wstring> full = pack::SignArguments(o, L"in.exe", L"out.exe");
  // Searching for only part of the password also catches an argument that embeds it in longer
  // text.
  for (const std::wstring& a : full) EXPECT_EQ(a.find(L"Hunter2"), std::wstring::npos);
  // The description, quotes included, must arrive as one whole argument.
  EXPECT_NE(std::find(full.begin(), full.end(), L"Demo \"Setup\""), full.end());
  EXPECT_NE(std::find(full.begin(), full.end(), L"http://ts.example/rfc3161"), full.end());
}

TEST(Signing, FailuresNamedForTheUser) {
  pack::TSignOptions o{L"k.pfx", L"", L"http://ts.example", L""};
  // Each recorded output maps to a reason naming the file or server from the options. Output that
  // matches no known pattern is quoted line by line, each line indented by two spaces, under a
  // general heading.
  struct Case {
    const char* output;
    const wchar_t* expected;  // the start of the reason
  } cases[] = {
      {"Failed to parse PKCS#12 file: k.pfx (Wrong password?)\nFailed to read key or certificates\n"
       "40505DBD777F0000:error:11800071:PKCS12 routines:PKCS12_parse:mac verify failure:../crypto/pkcs12/p12_kiss.c:71:",
       L"The password of the certificate file \"k.pfx\" is wrong"},
      {"Failed to extract PKCS#12 data: k.pfx\nFailed to read key or certificates\n"
       "40305830A47F0000:error:068000A8:asn1 encoding routines:asn1_check_tlen:wrong tag",
       L"\"k.pfx\" is not a PKCS #12 certificate file"},
      {"Failed to read PKCS#12 file: k.pfx\nFailed to read key or certificates\n"
       "error:BIO_new_file:No such file or directory",
       L"The certificate file \"k.pfx\" cannot be read."},
      {"Failed to send the timestamp request\nCURL failure: Could not resolve host\n",
       L"The time stamp server \"http://ts.example\" gave no time stamp:"},
      {"Something else entirely\nFailed\n", L"osslsigncode could not sign the setup:\n  Something else entirely\n  Failed"},
  };
  for (const Case& c : cases) {
    std::wstring reason = pack::SignFailureReason(c.output, o);
    // rfind at position 0 is a prefix test: only the start of each reason is fixed, and whatever
    // follows may vary.
    EXPECT_EQ(reason.rfind(c.expected, 0), 0u) << ToUtf8(reason);
  }
}

TEST(Signing, VerifyReportJudged) {
  pack::TSignOptions o{L"k.pfx", L"", L"", L""};
  pack::TVerifyReport r = pack::ParseVerifyOutput(1, c_SelfSignedVerify);
  EXPECT_FALSE(r.Verified);
  EXPECT_TRUE(r.DigestMatches);
  EXPECT_EQ(r.ChainError, "self-signed certificate");
  // ASSERT ends the test here if either date is missing, so the dereferences below never touch an
  // empty optional.
  ASSERT_TRUE(r.NotBefore && r.NotAfter);
  // notBefore Dec 13 23:02:11 and notAfter Dec 15 23:02:11 are exactly two days apart, 172800
  // seconds.
  EXPECT_EQ(*r.NotAfter - *r.NotBefore, 2 * 86400);
  EXPECT_EQ(At("Jan  1 00:00:00 1970 GMT"), 0);
  // GMT text gives seconds since the 1970 epoch with no local offset: 1 March 2024 at noon is
  // 1709294400.
  EXPECT_EQ(At("Mar  1 12:00:00 2024 GMT"), 1709294400);
  // An unknown month name gives an empty optional.
  EXPECT_FALSE(pack::ParseCertificateTime("Foo 1 00:00:00 2024 GMT"));

  // Midnight on 14 December falls inside the two valid days, so only the chain error can produce a
  // note.
  const std::time_t inside = At("Dec 14 00:00:00 2026 GMT");
  // A test certificate: sound, with a note that the build machine does not trust its root.
  EXPECT_NE(pack::JudgeVerifyReport(r, inside, o).find(L"self-signed certificate"), std::wstring::npos);
  // A chain the machine trusts: nothing to say.
  pack::TVerifyReport trusted = r;
  trusted.Verified = true;
  trusted.ChainError.clear();
  // With Verified set and no chain error, the judgement returns an empty string.
  EXPECT_EQ(pack::JudgeVerifyReport(trusted, inside, o), L"");
  // A root that travels in the signature but is not among the machine's.
  pack::TVerifyReport carried = r;
  carried.ChainError = "Certificate not found in local repository: self-signed certificate in certificate chain";
  EXPECT_NE(pack::JudgeVerifyReport(carried, inside, o).find(L"self-signed certificate in certificate chain"),
            std::wstring::npos);

  // Each case changes the report or the clock, and JudgeVerifyReport must then throw an Error
  // whose message starts with the given text. For an expired certificate, the message carries the
  // notAfter date, 2026-12-15, not the clock's date.
  struct Bad {
    const char* name;
    std::function<void(pack::TVerifyReport&, std::time_t&)> change;
    const wchar_t* message;
  } bad[] = {
      {"expired", [](pack::TVerifyReport&, std::time_t& now) { now = At("Dec 16 00:00:00 2026 GMT"); },
       L"The certificate in \"k.pfx\" expired on 2026-12-15"},
      {"not yet valid", [](pack::TVerifyReport&, std::time_t& now) { now = At("Dec 12 00:00:00 2026 GMT"); },
       L"The certificate in \"k.pfx\" is valid only from 2026-12-13"},
      {"digest", [](pack::TVerifyReport& x, std::time_t&) { x.DigestMatches = false; },
       L"The signed setup does not verify: its digest does not match"},
      {"revoked", [](pack::TVerifyReport& x, std::time_t&) { x.ChainError = "certificate revoked"; },
       L"The signed setup does not verify: certificate revoked"},
      {"no dates", [](pack::TVerifyReport& x, std::time_t&) { x.NotAfter.reset(); },
       L"The signed setup does not verify: osslsigncode named no validity period"},
  };
  for (const Bad& b : bad) {
    // Copies keep the cases independent, so each starts from the parsed report and the inside
    // time.
    pack::TVerifyReport x = r;
    std::time_t now = inside;
    b.change(x, now);
    try {
      // The result is ignored; reaching ADD_FAILURE means nothing was thrown.
      pack::JudgeVerifyReport(x, now, o);
      ADD_FAILURE() << b.name << ": accepted";
    } catch (const Error& e) {
      EXPECT_EQ(e.Message().rfind(b.message, 0), 0u) << b.name << ": " << ToUtf8(e.Message());
    }
  }

  // A file whose digest no longer matches.
  std::string changed = c_SelfSignedVerify;
  // The label plus the first four digest characters is 32 characters, so equal-length text alters
  // only the calculated digest and leaves the rest of the output in place.
  changed.replace(changed.find("Calculated message digest : 111A"), 32, "Calculated message digest : 999A");
  EXPECT_FALSE(pack::ParseVerifyOutput(1, changed).DigestMatches);
}

}  // namespace ferry::test
