#pragma once
// The binary operation record: head (end pointer with the format version, feature expression, name),
// the kind's payload, tail (child count, start pointer), then the child records. Pointers are logical
// positions: positions in the scenario as it was written.
#include <cstdint>
#include <string>

#include "foundation/stream.h"

namespace ferry {

constexpr int64_t c_Version = 1;
constexpr int c_VerOffset = 48;
constexpr uint64_t c_VerMask = 0xFFFF000000000000ULL;
constexpr int PlaceForPointerToEndOperationData = 8;
constexpr int PlaceForCountChildOperations = 4;
constexpr int PlaceForPointerToStartOperationData = 8;
// The tail: child count and start pointer.
constexpr int c_RecordTailSize = PlaceForCountChildOperations + PlaceForPointerToStartOperationData;
// The smallest record: end pointer, two empty strings, tail.
constexpr int c_MinRecordSize = PlaceForPointerToEndOperationData + 4 + 4 + c_RecordTailSize;

// Writes a head with a placeholder end pointer at the stream's position; returns that position.
int64_t StartRecord(ItlStream& stream, const std::wstring& features, const std::wstring& name);
// Writes the tail after the payload and fills in the head's end pointer; the stream is left behind
// the tail, where the `childCount` child records are to follow. Raises an assertion failure (text: the
// position) when the record would end where the version bits begin.
void FinishRecord(ItlStream& stream, int64_t startPosition, int32_t childCount = 0);

// The end pointer and version of a head.
inline int64_t RecordEnd(uint64_t field) { return static_cast<int64_t>(field & ~c_VerMask); }
inline uint16_t RecordVersion(uint64_t field) { return static_cast<uint16_t>(field >> c_VerOffset); }

// The kind's name in a record name (`File : 1` gives `File`).
std::wstring RecordKindName(const std::wstring& recordName);

}  // namespace ferry
