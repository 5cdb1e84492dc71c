/*
 * Tests the native file layer through TtlStream and the platform helpers. The areas covered are
 * paths beyond the classic length limit, readers opening a file a writer still holds, error
 * messages that quote the path, temporary files that vanish on close, reading the running program
 * and its resources, the IStream adapter's contract, and the path operations of the setup. A
 * global test environment installs the native file system and code page before any test runs, so
 * FileSystem() and TtlStream::Create resolve to it. Each test clears its own scratch folder in the
 * temp directory through Scratch and removes the tree at the end.
 */
#include <gtest/gtest.h>

#include <windows.h>
#include <objidl.h>

#include <filesystem>

#include "foundation/file_system.h"
#include "foundation/stream.h"
#include "platform/code_page.h"
#include "platform/file_system.h"
#include "platform/path_ops.h"
#include "platform/stream_adapter.h"
#include "platform/system.h"

using namespace ferry;

namespace {

// The platform tests run with the native file layer, as the program does.
class NativeFiles : public ::testing::Environment {
 public:
  // gtest runs an environment's SetUp once, before the first test, so every test in the binary
  // sees the native layer, not only those that touch files.
  void SetUp() override {
    platform::InstallFileSystem();
    platform::InstallCodePage();
  }
};
// Registering at namespace scope happens during static initialisation, before the tests run; gtest
// owns the new object afterwards. g_native is never read.
const auto* const g_native = ::testing::AddGlobalTestEnvironment(new NativeFiles);

// Removes a tree whose paths may exceed the classic length limit.
void RemoveTree(const std::wstring& path) {
  std::wstring prefixed = L"\\\\?\\" + path;
  WIN32_FIND_DATAW found;
  // A missing folder gives INVALID_HANDLE_VALUE. The walk then only tries RemoveDirectoryW, whose
  // failure is ignored, so clearing an absent tree does nothing.
  HANDLE h = FindFirstFileW((prefixed + L"\\*").c_str(), &found);
  if (h != INVALID_HANDLE_VALUE) {
    do {
      std::wstring name = found.cFileName;
      // Skipping these two entries keeps the recursion from descending into the folder itself or
      // its parent.
      if (name == L"." || name == L"..") continue;
      // Subfolders are emptied depth first before their own removal; failures of either delete are
      // ignored.
      if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) RemoveTree(path + L"\\" + name);
      else DeleteFileW((prefixed + L"\\" + name).c_str());
    } while (FindNextFileW(h, &found));
    FindClose(h);
  }
  // This only succeeds on an empty folder, hence after the loop and after the find handle is
  // closed.
  RemoveDirectoryW(prefixed.c_str());
}

// Returns temp\ferry-platform-<name> with leftovers of an earlier run removed, but does not create
// it. Tests make the folder themselves, or let TtlStream::Create make missing folders as it does
// for the long path.
std::filesystem::path Scratch(const wchar_t* name) {
  auto p = std::filesystem::temp_directory_path() / (std::wstring(L"ferry-platform-") + name);
  RemoveTree(p.wstring());
  return p;
}

}  // namespace

TEST(FileSystem, LongPathsAndSharedReading) {
  auto root = Scratch(L"long");
  std::wstring folder = root.wstring();
  // Twelve levels of 30 characters add 12 × 31 = 372 characters, so the file path passes 300
  // whatever the temp folder is.
  for (int i = 0; i < 12; ++i) folder += L"\\" + std::wstring(30, static_cast<wchar_t>(L'a' + i));
  std::wstring name = folder + L"\\file.bin";
  ASSERT_GT(name.size(), 300u);
  {
    auto writer = TtlStream::Create(name, ssStorer);
    writer->WriteWideStr(L"long path");
    // Readers get in while the writer holds the file, and a mirror sees what was written.
    auto reader = TtlStream::Create(name, ssLoader);
    EXPECT_EQ(reader->ReadWideStr(), L"long path");
    // The mirror reads the string from the start even though the writer's position is past it, so
    // it keeps a position of its own.
    auto mirror = writer->CreateMirror();
    EXPECT_EQ(mirror->ReadWideStr(), L"long path");
    // The size is cut to 4 bytes while reader and mirror are still open; the closing brace then
    // closes all three.
    writer->Set_Size(4);
    EXPECT_EQ(writer->Get_Size(), 4);
  }
  // Reopening after every handle is closed shows that the truncation reached the file itself.
  EXPECT_EQ(TtlStream::Create(name, ssPersistent)->Get_Size(), 4);
  RemoveTree(root.wstring());
}

TEST(FileSystem, ErrorsNameTheFile) {
  auto root = Scratch(L"errors");
  std::filesystem::create_directories(root);
  std::wstring missing = (root / L"none.bin").wstring();
  try {
    TtlStream::Create(missing, ssLoader);
    FAIL();
  } catch (const Error& e) {
    // The path appears quoted, exactly as given.
    EXPECT_EQ(e.Message(), L"\"" + missing + L"\" is not found.");
  }
  // A folder where the file should be: the system refuses to open it.
  std::filesystem::create_directories(root / L"dir");
  std::wstring dir = (root / L"dir").wstring();
  try {
    TtlStream::Create(dir, ssStorer);
    FAIL();
  } catch (const Error& e) {
    // rfind(prefix, 0) == 0 tests that the message starts with the prefix. The next check only
    // requires text after it, the system's own description, whose wording is not compared.
    EXPECT_EQ(e.Message().rfind(L"Unable to open the file " + dir + L"\r\n", 0), 0u) << e.what();
    EXPECT_GT(e.Message().size(), (L"Unable to open the file " + dir + L"\r\n").size());
  }
  // A file where a folder should be.
  std::filesystem::create_directories(root);
  { TtlStream::Create((root / L"plain").wstring(), ssStorer); }
  // Creating this file needs the folder plain\x, which cannot be made because plain is a file; the
  // message names that folder.
  std::wstring below = (root / L"plain" / L"x" / L"f.bin").wstring();
  try {
    TtlStream::Create(below, ssStorer);
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.Message(), L"Unable to create the directory \"" + (root / L"plain" / L"x").wstring() + L"\"");
  }
  RemoveTree(root.wstring());
}

TEST(FileSystem, TemporaryFilesAndMemory) {
  auto& files = FileSystem();
  auto workingSet = files.WorkingSetSize();
  // WorkingSetSize is optional; on this machine it must have a value.
  ASSERT_TRUE(workingSet.has_value());
  EXPECT_GT(*workingSet, 0u);
  EXPECT_FALSE(IsLowMemory());

  std::wstring name;
  {
    // An empty name with ssTemporary lets the stream pick its own file. FileName exposes that
    // file, so the test can see it exist while open and gone after the closing brace destroys the
    // stream.
    auto s = TtlStream::Create(L"", ssTemporary, 0);
    name = s->FileName();
    EXPECT_TRUE(files.FileExists(name));
    s->WriteInt(1);
  }
  EXPECT_FALSE(files.FileExists(name));
  // A path on a local drive passes through ExpandNetDrive unchanged.
  EXPECT_EQ(ExpandNetDrive(L"C:\\windows"), L"C:\\windows");
  EXPECT_EQ(files.FullPath(L"C:\\a\\..\\b"), L"C:\\b");
}

TEST(FileSystem, TheRunningProgramOpensAsALoader) {
  // ModulePath names the test program, which the system holds open while it runs; opening it as a
  // loader must still succeed.
  auto self = TtlStream::Create(platform::ModulePath(), ssLoader);
  EXPECT_GT(self->Get_Size(), 1024);
  EXPECT_EQ(self->ReadWord(), 0x5a4d);  // "MZ"
  // Pos returns the offset of the byte pattern; a positive result means it occurs after the first
  // byte.
  EXPECT_GT(self->Pos("PE"), 0);
}

TEST(FileSystem, ResourcesOfTheProgram) {
  // ssResource reads a resource of the test program by name. With -1, WriteToAnsiStr returns the
  // whole content here, and a name that is not present gives an empty stream rather than an error.
  EXPECT_EQ(TtlStream::Create(L"testdata", ssResource)->WriteToAnsiStr(-1), "resource bytes");
  EXPECT_EQ(TtlStream::Create(L"Logo.png", ssResource)->WriteToAnsiStr(-1), "png!");
  EXPECT_TRUE(TtlStream::Create(L"absent.svg", ssResource)->IsEmpty());
}

TEST(StreamAdapter, ForwardsTheByteStreamContract) {
  auto stream = TtlStream::Create();
  IStream* adapter = platform::CreateStreamAdapter(stream);
  ULONG n = 0;
  EXPECT_EQ(adapter->Write("hello world", 11, &n), S_OK);
  EXPECT_EQ(n, 11u);
  LARGE_INTEGER move;
  ULARGE_INTEGER pos;
  move.QuadPart = 6;
  EXPECT_EQ(adapter->Seek(move, STREAM_SEEK_SET, &pos), S_OK);
  EXPECT_EQ(pos.QuadPart, 6u);
  char buf[16] = {};
  // Asking for 16 bytes at position 6 of 11 is a short read: S_OK with n = 5, not an error.
  EXPECT_EQ(adapter->Read(buf, 16, &n), S_OK);
  EXPECT_EQ(n, 5u);
  EXPECT_EQ(std::string(buf, 5), "world");
  move.QuadPart = -5;
  EXPECT_EQ(adapter->Seek(move, STREAM_SEEK_END, &pos), S_OK);
  // From the end, -5 of 11 lands at 6.
  EXPECT_EQ(pos.QuadPart, 6u);
  // Seeking beyond the end grows the stream.
  move.QuadPart = 20;
  EXPECT_EQ(adapter->Seek(move, STREAM_SEEK_CUR, &pos), S_OK);
  // From position 6, +20 reaches 26, and the size follows.
  EXPECT_EQ(stream->Get_Size(), 26);
  move.QuadPart = -100;
  // A negative absolute position is refused; origin 7 below is none of SET, CUR or END.
  EXPECT_EQ(adapter->Seek(move, STREAM_SEEK_SET, &pos), STG_E_INVALIDPOINTER);
  EXPECT_EQ(adapter->Seek(move, 7, &pos), STG_E_INVALIDFUNCTION);
  ULARGE_INTEGER size;
  size.QuadPart = 11;
  // SetSize shrinks the stream from 26 back to 11 bytes.
  EXPECT_EQ(adapter->SetSize(size), S_OK);
  STATSTG stat;
  EXPECT_EQ(adapter->Stat(&stat, STATFLAG_NONAME), S_OK);
  EXPECT_EQ(stat.type, static_cast<DWORD>(STGTY_STREAM));
  EXPECT_EQ(stat.cbSize.QuadPart, 11u);
  // A null STATSTG is accepted rather than refused.
  EXPECT_EQ(adapter->Stat(nullptr, 0), S_OK);
  EXPECT_EQ(adapter->Revert(), STG_E_REVERTED);
  // A non-null starting value shows that Clone clears its output on failure.
  IStream* clone = reinterpret_cast<IStream*>(1);
  EXPECT_EQ(adapter->Clone(&clone), E_NOTIMPL);
  EXPECT_EQ(clone, nullptr);

  // CopyTo into a system stream, and into a fixed block that is too small.
  IStream* target = platform::CreateStreamAdapter();
  move.QuadPart = 0;
  adapter->Seek(move, STREAM_SEEK_SET, nullptr);
  ULARGE_INTEGER count, read, written;
  // All bits set asks CopyTo for as much as there is, 11 bytes from position 0.
  count.QuadPart = ~0ull;
  EXPECT_EQ(adapter->CopyTo(target, count, &read, &written), S_OK);
  EXPECT_EQ(read.QuadPart, 11u);
  EXPECT_EQ(written.QuadPart, 11u);
  STATSTG targetStat;
  target->Stat(&targetStat, STATFLAG_NONAME);
  EXPECT_EQ(targetStat.cbSize.QuadPart, 11u);
  IStream* small = platform::CreateStreamAdapter(TtlStream::Create(int64_t{4}));
  adapter->Seek(move, STREAM_SEEK_SET, nullptr);
  // The fixed 4-byte stream cannot take 11 bytes, so CopyTo fails with STG_E_CANTSAVE.
  EXPECT_EQ(adapter->CopyTo(small, count, &read, &written), STG_E_CANTSAVE);

  IUnknown* unknown = nullptr;
  EXPECT_EQ(adapter->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)), S_OK);
  unknown->Release();
  small->Release();
  target->Release();
  // Once the queried interface is released, the adapter's count falls to zero, so the test held
  // its only reference.
  EXPECT_EQ(adapter->Release(), 0u);
}

// The path questions and changes the setup makes without the standard file-system library: what a path
// names (links followed, a bare drive meaning its root), and removals that tell "gone already" from
// "refused".
TEST(PathOps, AnswersAndChanges) {
  const std::wstring root = Scratch(L"ops").wstring();
  // Scratch only clears the folder, so it is made here.
  ASSERT_TRUE(platform::CreatePlainFolder(root));
  const std::wstring file = root + L"\\a.txt", folder = root + L"\\sub", moved = root + L"\\b.txt";
  {
    // The handle closes at the brace, before the size, touch and move checks.
    auto h = FileSystem().Open(file, TtlFileDisposition::fdCreateAlways, TtlFileAccess::faReadWrite);
    uint32_t error = 0;
    ASSERT_EQ(h->Write("12345", 5, error), 5u);
  }
  ASSERT_TRUE(platform::CreatePlainFolder(folder));
  EXPECT_TRUE(platform::CreatePlainFolder(folder)) << "a folder that is there counts as made";

  struct Case { std::wstring path; platform::TtlPathKind kind; };
  // A missing parent still answers pkAbsent rather than failing, and an empty path is absent too.
  for (const Case& c : {Case{file, platform::TtlPathKind::pkFile}, Case{folder, platform::TtlPathKind::pkFolder},
                        Case{root + L"\\none", platform::TtlPathKind::pkAbsent},
                        Case{root + L"\\none\\deeper", platform::TtlPathKind::pkAbsent},
                        Case{L"C:", platform::TtlPathKind::pkFolder}, Case{L"", platform::TtlPathKind::pkAbsent}})
    EXPECT_EQ(platform::PathKind(c.path), c.kind) << std::string(c.path.begin(), c.path.end());

  EXPECT_EQ(platform::FileSize(file), std::optional<uint64_t>(5));
  // FileSize answers only for files; a folder gives no value.
  EXPECT_EQ(platform::FileSize(folder), std::nullopt);
  EXPECT_TRUE(platform::IsEmptyFolder(folder));
  EXPECT_FALSE(platform::IsEmptyFolder(root));
  // A missing folder does not count as an empty one.
  EXPECT_FALSE(platform::IsEmptyFolder(root + L"\\none"));
  // Free space is asked of the nearest folder that exists.
  auto free = platform::FreeSpace(root + L"\\none\\deeper\\x.bin");
  ASSERT_TRUE(free.has_value());
  EXPECT_GT(*free, 0u);

  EXPECT_TRUE(platform::TouchFile(file));
  // MovePath returns an empty string on success, otherwise the system's message.
  EXPECT_EQ(platform::MovePath(file, moved), L"");
  EXPECT_FALSE(platform::PathExists(file));
  EXPECT_NE(platform::MovePath(file, moved), L"") << "moving what is gone names the system's reason";

  std::wstring error;
  // The root still holds sub and b.txt, so removal fails and the reason is written to error.
  EXPECT_EQ(platform::RemovePath(root, &error), platform::TtlRemoval::rmFailed) << "a folder with content stays";
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(platform::RemovePath(moved), platform::TtlRemoval::rmRemoved);
  // A second removal of the same file answers rmAbsent, not rmFailed.
  EXPECT_EQ(platform::RemovePath(moved), platform::TtlRemoval::rmAbsent);
  EXPECT_EQ(platform::RemovePath(folder), platform::TtlRemoval::rmRemoved);
  // The root is removed last, once its file and subfolder are gone and it is empty.
  EXPECT_EQ(platform::RemovePath(root), platform::TtlRemoval::rmRemoved);
}
