#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

namespace kestrum {

// Bytes at an offset of an image file or a volume: all the Master File Table reader needs.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Fills `out` from `offset`; 0 or an error number (a read past the end is EIO).
  virtual int ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) = 0;
  // Offsets and lengths must be multiples of this: a volume's sector, 1 for an image file.
  virtual std::uint32_t Alignment() const { return 1; }
};

// Opens an image file or block device read-only (on Windows also "X:", the volume itself).
int OpenByteSource(std::string_view path, std::unique_ptr<ByteSource>& out);

}  // namespace kestrum
