// Reading an image: header, optional zlib inflate, limits, validation.
#include <zlib.h>

#include <algorithm>
#include <new>

#include "byte_order.h"
#include "image.h"

namespace orbelrt {
namespace {

LoadedImage Rejected(ImageStatus status, std::string message) {
  LoadedImage image;
  image.status = status;
  image.message = std::move(message);
  return image;
}

// Inflates a zlib stream that must produce exactly `expected` bytes. The
// buffer grows with the output actually produced (doubling, capped at
// `expected`), so a tiny payload that claims a huge unpacked size costs no
// more memory than it really inflates to.
bool InflateExactly(const uint8_t *payload, size_t payloadLength, size_t expected, std::vector<uint8_t> &out) {
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) return false;
  // Ended however this returns: a resize below may throw std::bad_alloc.
  struct StreamEnd {
    z_stream *stream;
    ~StreamEnd() { inflateEnd(stream); }
  } end{&stream};
  stream.next_in = const_cast<Bytef *>(payload);
  stream.avail_in = static_cast<uInt>(payloadLength);
  out.resize(std::min<size_t>(expected, std::max<size_t>(64 * 1024, payloadLength * 4)));
  int result = Z_OK;
  while (result == Z_OK) {
    if (stream.total_out == out.size()) {
      if (out.size() == expected) break;  // full, but the stream has not ended: too long
      out.resize(std::min(expected, out.size() * 2));
    }
    stream.next_out = out.data() + stream.total_out;
    stream.avail_out = static_cast<uInt>(out.size() - stream.total_out);
    result = inflate(&stream, Z_NO_FLUSH);
  }
  return result == Z_STREAM_END && stream.total_out == expected;
}

}  // namespace

LoadedImage ReadImage(const uint8_t *data, size_t length) {
  if (data == nullptr || length < kImageHeaderSize)
    return Rejected(ImageStatus::TooShort, "image shorter than its 9-byte header");
  const uint32_t declaredRegisters = LoadLittle32(data + 1);
  const int32_t unpackedSize = static_cast<int32_t>(LoadLittle32(data + 5));
  if (declaredRegisters > kMaxRegisterCount)
    return Rejected(ImageStatus::TooManyRegisters,
                    "register count " + std::to_string(declaredRegisters) + " beyond the limit of " +
                        std::to_string(kMaxRegisterCount));

  const uint8_t *payload = data + kImageHeaderSize;
  const size_t payloadLength = length - kImageHeaderSize;
  LoadedImage image;
  image.registerCount = declaredRegisters > kMinRegisterCount ? declaredRegisters : kMinRegisterCount;
  try {
    if (unpackedSize == 0) {
      if (payloadLength > kMaxStreamBytes)
        return Rejected(ImageStatus::StreamTooLarge, "instruction stream beyond the limit of " +
                                                         std::to_string(kMaxStreamBytes) + " bytes");
      image.stream.assign(payload, payload + payloadLength);
    } else {
      if (unpackedSize < 0 || static_cast<uint32_t>(unpackedSize) > kMaxStreamBytes)
        return Rejected(ImageStatus::StreamTooLarge,
                        "unpacked size " + std::to_string(unpackedSize) + " negative or beyond the limit of " +
                            std::to_string(kMaxStreamBytes) + " bytes");
      // Deflate never makes data much longer than it was, so a payload far
      // beyond the largest stream cannot be a valid one.
      if (payloadLength > 2 * size_t{kMaxStreamBytes})
        return Rejected(ImageStatus::StreamTooLarge, "compressed payload beyond the limit of " +
                                                         std::to_string(2 * size_t{kMaxStreamBytes}) + " bytes");
      if (!InflateExactly(payload, payloadLength, static_cast<size_t>(unpackedSize), image.stream))
        return Rejected(ImageStatus::InflateFailed,
                        "payload does not inflate to exactly " + std::to_string(unpackedSize) + " bytes");
    }
  } catch (const std::bad_alloc &) {
    return Rejected(ImageStatus::StreamTooLarge, "out of memory for the instruction stream");
  }

  std::string fault = ValidateStream(image.stream.data(), image.stream.size(), image.registerCount,
                                     &image.faultOffset);
  if (!fault.empty()) {
    LoadedImage rejected = Rejected(ImageStatus::InvalidStream, std::move(fault));
    rejected.faultOffset = image.faultOffset;
    return rejected;
  }
  image.status = ImageStatus::Ok;
  return image;
}

}  // namespace orbelrt
