// Reading an image: header, optional zlib inflate, limits, validation.
#include <zlib.h>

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
      image.stream.resize(static_cast<size_t>(unpackedSize));
      uLongf produced = static_cast<uLongf>(unpackedSize);
      uLong consumed = static_cast<uLong>(payloadLength);
      const int result = uncompress2(image.stream.data(), &produced, payload, &consumed);
      if (result != Z_OK || produced != static_cast<uLongf>(unpackedSize))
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
