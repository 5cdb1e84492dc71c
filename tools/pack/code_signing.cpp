/*
 * Signs a finished setup with osslsigncode and checks the result before keeping it. SignSetupFile
 * signs into a ".signed" sibling, sending the password on standard input, then runs "verify" on
 * that sibling. ParseVerifyOutput turns the verify text into a TVerifyReport, and
 * JudgeVerifyReport either raises or returns a note. The signed copy replaces the original only
 * after both steps pass. Failure messages come from matching fragments of the tool's output,
 * falling back to its last three non-empty lines.
 */
#include "tools/pack/code_signing.h"

#include <cstdio>
#include <cstring>

#include "foundation/errors.h"
#include "foundation/file_system.h"
#include "foundation/text.h"
#include "platform/file_replace.h"
#include "platform/tool_run.h"

namespace ferry::pack {

namespace {

// The value behind "<label>" up to the end of its line, trimmed; empty when the label is not there.
std::string ValueAfter(const std::string& output, const std::string& label, size_t from = 0) {
  // Only the first occurrence of the label counts. Later colons, such as those inside a time, stay
  // in the value: "notAfter: Dec 15 23:02:11 2026 GMT\n" gives "Dec 15 23:02:11 2026 GMT".
  size_t at = output.find(label, from);
  if (at == std::string::npos) return "";
  size_t colon = output.find(':', at + label.size());
  size_t end = output.find('\n', at);
  // A colon that lies past the end of the label's line belongs to another line, so the label has
  // no value.
  if (colon == std::string::npos || (end != std::string::npos && colon > end)) return "";
  std::string value = output.substr(colon + 1, end == std::string::npos ? std::string::npos : end - colon - 1);
  size_t first = value.find_first_not_of(" \t\r");
  size_t last = value.find_last_not_of(" \t\r");
  return first == std::string::npos ? "" : value.substr(first, last - first + 1);
}

bool Has(const std::string& output, const char* text) { return output.find(text) != std::string::npos; }

// The last few lines of the tool's output, for a failure nothing here knows.
std::wstring Tail(const std::string& output) {
  std::vector<std::wstring> lines;
  for (const std::wstring& line : Split(FromUtf8(output), L"\n")) {
    std::wstring t = Trim(line);
    if (!t.empty()) lines.push_back(t);
  }
  std::wstring text;
  // Starts three lines from the end, so at most three lines are kept, each on its own line
  // indented by two spaces. Output with no text gives an empty string.
  for (size_t i = lines.size() > 3 ? lines.size() - 3 : 0; i < lines.size(); ++i) text += L"\n  " + lines[i];
  return text;
}

// Counts days since 1970-01-01 using years that start in March, so a leap day ends its year. An
// era is a 400-year cycle of 146097 days. For 1970-01-01: y=1969, era=4, yoe=369, doy=306,
// doe=135080, and 584388+135080-719468=0.
int64_t DaysFromCivil(int y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return int64_t(era) * 146097 + int64_t(doe) - 719468;
}

// This is the inverse of DaysFromCivil. Adding 719468 makes day 0 fall on 0000-03-01, and the
// result reads as "YYYY-MM-DD".
std::wstring DateText(std::time_t t) {
  int64_t days = t / 86400;
  // Civil date from days since 1970-01-01.
  days += 719468;
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(days - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  const int64_t y = int64_t(yoe) + era * 400 + (m <= 2);
  wchar_t text[16];
  std::swprintf(text, 16, L"%04d-%02u-%02u", static_cast<int>(y), m, d);
  return text;
}

}  // namespace

std::vector<std::wstring> SignArguments(const TSignOptions& options, const std::wstring& in, const std::wstring& out) {
  // The "-" after -readpass makes the tool read the password from standard input. With no
  // description and no time stamp server, the result is sign -pkcs12 <cert> -readpass - -h sha256
  // -in <in> -out <out>.
  std::vector<std::wstring> args = {L"sign", L"-pkcs12", options.Certificate, L"-readpass", L"-", L"-h", L"sha256"};
  if (!options.Description.empty()) args.insert(args.end(), {L"-n", options.Description});
  if (!options.TimestampUrl.empty()) args.insert(args.end(), {L"-ts", options.TimestampUrl});
  args.insert(args.end(), {L"-in", in, L"-out", out});
  return args;
}

std::wstring SignFailureReason(const std::string& output, const TSignOptions& options) {
  const std::wstring& pfx = options.Certificate;
  // The checks run in this order, so password wording wins over format or file errors appearing in
  // the same output.
  if (Has(output, "Wrong password") || Has(output, "mac verify failure"))
    return Format(L"The password of the certificate file \"%s\" is wrong (give it with --sign-password-file FILE "
                  L"or FERRY_SIGN_PASSWORD).",
                  {pfx});
  if (Has(output, "Failed to extract PKCS#12 data") || Has(output, "Failed to parse PKCS#12") ||
      Has(output, "wrong tag"))
    return Format(L"\"%s\" is not a PKCS #12 certificate file (.pfx, .p12) with a certificate and its private key.", {pfx});
  if (Has(output, "Failed to read PKCS#12 file") || Has(output, "No such file"))
    return Format(L"The certificate file \"%s\" cannot be read.", {pfx});
  // Time stamp wording only counts when a server was given. "imestamp" matches both "Timestamp"
  // and "timestamp".
  if (!options.TimestampUrl.empty() && (Has(output, "imestamp") || Has(output, "TSA") || Has(output, "curl")))
    return Format(L"The time stamp server \"%s\" gave no time stamp:%s", {options.TimestampUrl, Tail(output)});
  return L"osslsigncode could not sign the setup:" + Tail(output);
}

std::optional<std::time_t> ParseCertificateTime(const std::string& text) {
  static const char* const c_Months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  char month[4] = {};
  int day = 0, hour = 0, minute = 0, second = 0, year = 0;
  // %3s reads at most three characters into month[4]. The trailing zone name is not read, and the
  // time is taken as UTC.
  if (std::sscanf(text.c_str(), "%3s %d %d:%d:%d %d", month, &day, &hour, &minute, &second, &year) != 6)
    return std::nullopt;
  for (unsigned m = 0; m < 12; ++m)
    if (std::strcmp(month, c_Months[m]) == 0) {
      // Second 60 is allowed for a leap second. For example, "Jan 1 00:00:00 1970 GMT" gives 0.
      if (day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60) return std::nullopt;
      int64_t days = DaysFromCivil(year, m + 1, static_cast<unsigned>(day));
      return static_cast<std::time_t>(days * 86400 + hour * 3600 + minute * 60 + second);
    }
  return std::nullopt;
}

TVerifyReport ParseVerifyOutput(int exitCode, const std::string& output) {
  TVerifyReport report;
  report.Verified = exitCode == 0;
  std::string current = ValueAfter(output, "Current message digest");
  std::string calculated = ValueAfter(output, "Calculated message digest");
  // Two missing digests do not count as a match.
  report.DigestMatches = !current.empty() && current == calculated;
  report.NotBefore = ParseCertificateTime(ValueAfter(output, "notBefore"));
  report.NotAfter = ParseCertificateTime(ValueAfter(output, "notAfter"));
  // Only an "Error:" found after the chain line is taken as the chain's failure.
  size_t chain = output.find("Signing certificate chain verified using");
  size_t error = chain == std::string::npos ? std::string::npos : output.find("Error:", chain);
  if (error != std::string::npos) {
    size_t end = output.find('\n', error);
    // Skips the six characters of "Error:", then trims leading blanks and trailing carriage
    // returns or spaces.
    report.ChainError = output.substr(error + 6, end == std::string::npos ? std::string::npos : end - error - 6);
    size_t first = report.ChainError.find_first_not_of(" \t");
    report.ChainError = first == std::string::npos ? "" : report.ChainError.substr(first);
    while (!report.ChainError.empty() && (report.ChainError.back() == '\r' || report.ChainError.back() == ' '))
      report.ChainError.pop_back();
  }
  return report;
}

std::wstring JudgeVerifyReport(const TVerifyReport& report, std::time_t now, const TSignOptions& options) {
  // The digest and the validity period are judged before the tool's exit code. An expired
  // certificate therefore raises even when verify exited 0.
  if (!report.DigestMatches)
    throw Error(L"The signed setup does not verify: its digest does not match the signature.");
  if (!report.NotBefore || !report.NotAfter)
    throw Error(L"The signed setup does not verify: osslsigncode named no validity period for the certificate.");
  if (*report.NotAfter < now)
    throw Error(Format(L"The certificate in \"%s\" expired on %s; sign with a valid one.",
                       {options.Certificate, DateText(*report.NotAfter)}));
  if (*report.NotBefore > now)
    throw Error(Format(L"The certificate in \"%s\" is valid only from %s.", {options.Certificate, DateText(*report.NotBefore)}));
  if (report.Verified) return L"";
  // A certificate chain this build machine cannot follow to one of its roots: a test certificate, or a
  // company's own root. The signature itself is sound; Windows trusts it where that root is installed.
  static const char* const c_RootOnly[] = {"self-signed certificate", "self signed certificate",
                                           "unable to get local issuer certificate",
                                           "unable to get issuer certificate"};
  // A chain that lacks only a trusted root yields a note instead of an error, so signing still
  // succeeds.
  for (const char* text : c_RootOnly)
    if (report.ChainError.find(text) != std::string::npos)
      return Format(L"ferry-pack: note: the signature verifies, but its certificate does not lead to a root this "
                    L"build machine trusts (%s); Windows trusts it only where that root is installed.",
                    {FromUtf8(report.ChainError)});
  throw Error(L"The signed setup does not verify: " +
              (report.ChainError.empty() ? std::wstring(L"osslsigncode refused it.") : FromUtf8(report.ChainError)));
}

std::wstring SigningTool() {
  if (std::optional<std::wstring> tool = platform::FindTool(L"osslsigncode")) return *tool;
#ifdef _WIN32
  throw Error(L"--sign needs osslsigncode.exe (a Windows build of osslsigncode) beside ferry-pack or on PATH; none "
              L"was found.");
#else
  throw Error(L"--sign needs osslsigncode, which is not installed (Debian: apt-get install osslsigncode).");
#endif
}

std::vector<std::wstring> SignSetupFile(const std::wstring& tool, const std::wstring& file, const TSignOptions& options) {
  std::vector<std::wstring> notes;
  std::wstring signedFile = file + L".signed";
  try {
    // Removing any earlier ".signed" file makes the FileExists check below reflect this run only.
    FileSystem().RemoveFile(signedFile);
    platform::TToolResult sign = platform::RunTool(tool, SignArguments(options, file, signedFile), ToUtf8(options.Password) + "\n");
    // An exit code of 0 without an output file still counts as failure.
    if (sign.ExitCode != 0 || !FileSystem().FileExists(signedFile)) throw Error(SignFailureReason(sign.Output, options));
    platform::TToolResult verify = platform::RunTool(tool, {L"verify", L"-in", signedFile}, "");
    // The certificate's period is judged against the current clock.
    std::wstring note = JudgeVerifyReport(ParseVerifyOutput(verify.ExitCode, verify.Output), std::time(nullptr), options);
    if (!note.empty()) notes.push_back(note);
    // The original is replaced only after verification, so a refused signature leaves it
    // untouched.
    platform::MoveFileTo(signedFile, file, true);
  } catch (...) {
    // Cleans up the partial copy, then rethrows the original exception unchanged.
    FileSystem().RemoveFile(signedFile);
    throw;
  }
  return notes;
}

}  // namespace ferry::pack
