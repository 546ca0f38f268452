/*
 * Builds a layer record over pixel memory that the world owns. A table of format facts gives the
 * bytes per pixel; the constructor turns them into a row length, a signed rowbytes and the address
 * of the top row. Pixel works from that record alone, so the same sum serves both row orders.
 */
#include "host/simulated/world.h"

#include <iterator>
#include <limits>
#include <stdexcept>
#include <utility>

namespace host {

namespace {

// In the order of the enum.
constexpr PixelFormatFacts kFacts[] = {
    {4, 255, 8, false, PrPixelFormat_Invalid, "After Effects 8-bit"},
    {8, 32768, 16, false, PrPixelFormat_Invalid, "After Effects 16-bit"},
    {4, 255, 8, true, PrPixelFormat_BGRA_4444_8u, "Premiere Pro 8-bit"},
    {16, 0, 32, true, PrPixelFormat_BGRA_4444_32f,
     "Premiere Pro 32-bit float"},
};
// Checks the number of rows, not their order: FactsOf indexes by the enum's value, so a new format
// needs its row at the matching place.
static_assert(std::size(kFacts) == static_cast<size_t>(PixelFormat::Pr32f) + 1);

}  // namespace

const PixelFormatFacts& FactsOf(PixelFormat format) {
  return kFacts[static_cast<size_t>(format)];
}

World::World(PixelFormat format, int width, int height, WorldLayout layout)
    : format_(format), reported_(PremiereFourCC(format)) {
  if (width < 0 || height < 0 || layout.rowPadding < 0) {
    throw std::invalid_argument("world size must not be negative");
  }
  // Widened before multiplying, so the product is not formed in int. For Ae8, width 100 and
  // padding 12 give 412 bytes.
  const size_t rowBytes =
      static_cast<size_t>(width) * PixelBytes(format) + layout.rowPadding;
  // rowbytes is the host's 32-bit field; a wider row cannot be described.
  if (rowBytes > static_cast<size_t>(std::numeric_limits<A_long>::max())) {
    throw std::length_error("world rows longer than the host's rowbytes holds");
  }
  size_ = rowBytes * static_cast<size_t>(height);
  // Plain new leaves the bytes unset, where make_unique would clear them. An empty world allocates
  // nothing and its data is null.
  if (size_ > 0) storage_.reset(new std::byte[size_]);
  def_.width = width;
  def_.height = height;
  // Negated as a signed 64-bit value, because size_t has no negative.
  def_.rowbytes = static_cast<A_long>(layout.bottomUp ? -static_cast<int64_t>(rowBytes)
                                                      : static_cast<int64_t>(rowBytes));
  std::byte* first = storage_.get();
  // The top row is stored last. With 412-byte rows and height 3 it starts at byte 824, and
  // rowbytes of -412 leads to row 1 at 412 and row 2 at 0.
  if (layout.bottomUp && height > 0) first += rowBytes * (height - 1);
  def_.data = size_ == 0 ? nullptr : reinterpret_cast<PF_PixelPtr>(first);
  def_.world_flags = PF_WorldFlag_WRITEABLE;
  if (format == PixelFormat::Ae16) def_.world_flags |= PF_WorldFlag_DEEP;
  def_.extent_hint = {0, 0, width, height};
  def_.pix_aspect_ratio = {1, 1};
}

// The heap block changes owner but not address, so the copied def_ still points at the pixels. The
// source is left with an empty storage().
World::World(World&& other) noexcept
    : format_(other.format_),
      reported_(other.reported_),
      storage_(std::move(other.storage_)),
      size_(std::exchange(other.size_, 0)),
      def_(other.def_) {}

World& World::operator=(World&& other) noexcept {
  format_ = other.format_;
  reported_ = other.reported_;
  storage_ = std::move(other.storage_);
  size_ = std::exchange(other.size_, 0);
  def_ = other.def_;
  return *this;
}

// Signed 64-bit arithmetic lets a negative rowbytes step backwards. Coordinates are not checked;
// they must lie within width and height.
std::byte* World::Pixel(int x, int y) {
  return reinterpret_cast<std::byte*>(def_.data) +
         static_cast<int64_t>(y) * def_.rowbytes +
         static_cast<int64_t>(x) * static_cast<int64_t>(PixelBytes(format_));
}

const std::byte* World::Pixel(int x, int y) const {
  return const_cast<World*>(this)->Pixel(x, y);
}

}  // namespace host
