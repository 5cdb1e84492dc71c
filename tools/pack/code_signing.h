#pragma once
// Signing the finished setup with Authenticode (SHA-256) through osslsigncode, run as a program with an
// argument vector; the key's password goes to it on its standard input, never on its command line.
#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace ferry::pack {

struct TSignOptions {
  std::wstring Certificate;   // the PKCS #12 file (.pfx, .p12): certificate chain and private key
  std::wstring Password;      // the key's password; may be empty
  std::wstring TimestampUrl;  // an RFC 3161 time stamp server; empty: no time stamp
  std::wstring Description;   // shown by Windows as the signed program's name; may be empty
};

// The osslsigncode arguments that sign `in` into `out` (the password is read from standard input).
std::vector<std::wstring> SignArguments(const TSignOptions& options, const std::wstring& in, const std::wstring& out);

// What osslsigncode's output says went wrong with signing, as a sentence naming the certificate file.
std::wstring SignFailureReason(const std::string& output, const TSignOptions& options);

// What `osslsigncode verify` reported about the first signature.
struct TVerifyReport {
  bool Verified = false;       // the tool itself was content (exit code 0)
  bool DigestMatches = false;  // the file's digest equals the signed one
  std::optional<std::time_t> NotBefore, NotAfter;  // the signer's certificate
  std::string ChainError;      // why the certificate chain was not accepted; empty when it was
};
TVerifyReport ParseVerifyOutput(int exitCode, const std::string& output);

// "Dec 15 23:02:11 2026 GMT" as the tool prints it; nothing when the text is no such date.
std::optional<std::time_t> ParseCertificateTime(const std::string& text);

// Whether the report may stand for a good signature: the digest matches, the certificate is valid at
// `now`, and the chain either verified or failed only for want of a trusted root on this machine.
// Raises naming what is wrong; answers a note for the user (empty when nothing needs saying).
std::wstring JudgeVerifyReport(const TVerifyReport& report, std::time_t now, const TSignOptions& options);

// The signing tool's path; raises when it is not installed.
std::wstring SigningTool();

// Signs `file` (the finished setup, still under its partial name) in place and verifies it; on failure
// `file` is left as it was and nothing else stays behind. Answers notes for the user.
std::vector<std::wstring> SignSetupFile(const std::wstring& tool, const std::wstring& file, const TSignOptions& options);

}  // namespace ferry::pack
