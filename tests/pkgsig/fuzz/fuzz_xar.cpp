// libFuzzer entry: arbitrary bytes through the archive reader and the
// package-metadata check, which must reject them without reading outside
// the input, leaking or crashing.
#include <cstddef>
#include <cstdint>

#include "platform/pkgsig/release_metadata.h"
#include "platform/pkgsig/xar_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  pkgsig::MemorySource source(data, size);
  const auto archive = pkgsig::ReadArchive(source);
  if (!archive) return 0;
  for (const pkgsig::ArchiveFile& file : archive->files) {
    pkgsig::ExtractFile(source, file, pkgsig::kMaxMetadataBytes);
  }
  pkgsig::MetadataNamesRelease(source, *archive, "example.orvo.doreza",
                               "1.3.0");
  return 0;
}
