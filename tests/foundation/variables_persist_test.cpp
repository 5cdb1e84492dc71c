/*
 * Checks that Save writes a variable store in a fixed binary layout and that Load reads it back
 * into a store that already holds values. Load merges: a name already present is overwritten
 * without regard to case, other entries are kept, and loaded values expand against each other when
 * read. A stream that is cut short, or whose count is too large, raises an error, and the entries
 * read before the failure stay in the store.
 */
#include <gtest/gtest.h>

#include "foundation/stream.h"
#include "foundation/variables.h"
#include "stream_test_util.h"

using namespace ferry;
using namespace ferry::testing;

TEST(VariablesPersistence, SavedFormAndLoading) {
  TtlVariables one;
  one.SetValue(L"Ab", Variant(L"x"));
  auto s = TtlStream::Create();
  one.Save(*s);
  // Count, then the lower-cased key and the text, both with a character count.
  EXPECT_EQ(Hex(*s), "01 00 00 00 02 00 00 00 61 00 62 00 01 00 00 00 78 00");

  TtlVariables saved;
  saved.SetValue(L"InstallPath", Variant(L"C:\\Program Files\\P"));
  saved.SetValue(L"Empty", Variant(L""));
  saved.SetValue(L"Ref", Variant(L"$(InstallPath)\\bin"));
  auto stream = TtlStream::Create();
  saved.Save(*stream);

  TtlVariables loaded;
  loaded.SetValue(L"installpath", Variant(L"old"));
  loaded.SetValue(L"Kept", Variant(L"k"));
  loaded.Load(*stream->First());
  // Four entries: the three loaded names, with "installpath" overwritten rather than added, plus
  // "Kept" from before the load.
  EXPECT_EQ(loaded.Count(), 4u);
  EXPECT_EQ(loaded.GetText(L"InstallPath"), L"C:\\Program Files\\P");
  EXPECT_EQ(loaded.GetText(L"Kept"), L"k");
  // Ref is kept unexpanded and resolves against the loaded InstallPath only when it is read.
  EXPECT_EQ(loaded.GetText(L"Ref"), L"C:\\Program Files\\P\\bin");
  EXPECT_TRUE(loaded.Exists(L"Empty"));
}

TEST(VariablesPersistence, ShortStreamKeepsWhatWasRead) {
  TtlVariables saved;
  saved.SetValue(L"a", Variant(L"1"));
  saved.SetValue(L"b", Variant(L"2"));
  auto stream = TtlStream::Create();
  saved.Save(*stream);
  // Removing three bytes cuts into the last value, so Load fails while reading "b", after "a" is
  // stored.
  stream->Set_Size(stream->Get_Size() - 3);
  TtlVariables loaded;
  EXPECT_THROW(loaded.Load(*stream->First()), Error);
  EXPECT_EQ(loaded.GetText(L"a"), L"1");
  EXPECT_FALSE(loaded.Exists(L"b"));

  // A count far beyond the content fails at the end of the data, taking nothing on trust.
  auto huge = FromBytes(std::string("\xff\xff\xff\x7f\x01\x00\x00\x00x\x00", 10));
  EXPECT_THROW(loaded.Load(*huge), TtlEOFException);
  auto negative = FromBytes(std::string("\xff\xff\xff\xff", 4));
  // The count named negative loads without error and adds nothing, so the single entry from before
  // remains.
  loaded.Load(*negative);
  EXPECT_EQ(loaded.Count(), 1u);
}
