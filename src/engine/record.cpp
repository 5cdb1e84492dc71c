/*
 * Frames a record in a stream: StartRecord reserves an eight-byte end pointer, and FinishRecord,
 * called after the payload, writes the tail, seeks back to fill that pointer, then returns to the
 * end.
 */
#include "engine/record.h"

#include "foundation/errors.h"

namespace ferry {

int64_t StartRecord(ItlStream& stream, const std::wstring& features, const std::wstring& name) {
  int64_t start = stream.GetPos();
  stream.WriteInt64(0);
  stream.WriteWideStr(features);
  stream.WriteWideStr(name);
  return start;
}

void FinishRecord(ItlStream& stream, int64_t startPosition, int32_t childCount) {
  stream.WriteInt(childCount);
  stream.WriteInt64(startPosition);
  int64_t end = stream.GetPos();
  if (static_cast<uint64_t>(end) & c_VerMask) throw AssertionError(std::to_wstring(end), __FILE__, __LINE__);
  stream.SetPos(startPosition);
  // The version sits in the top 16 bits, so with version 1 an end of 200 is stored as 200 + 2^48.
  stream.WriteInt64(end + (c_Version << c_VerOffset));
  stream.SetPos(end);
}

std::wstring RecordKindName(const std::wstring& recordName) {
  size_t p = recordName.find(L" : ");
  return p == std::wstring::npos ? recordName : recordName.substr(0, p);
}

}  // namespace ferry
