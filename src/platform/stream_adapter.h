#pragma once
// Presents a stream as the system's COM byte-stream object for components that accept nothing else
// (the zip writer, image and XML loaders).
#include "foundation/stream.h"

struct IStream;

namespace ferry::platform {

// A new adapter over `stream` (over a new temporary stream when none is given); the caller holds the
// one reference and releases it with IStream::Release.
IStream* CreateStreamAdapter(ItlStreamPtr stream = nullptr);

}  // namespace ferry::platform
