#pragma once
// Snapshots: BGRA pictures to JPEG (libjpeg) and BMP, in memory and in files.
#include <cstdint>
#include <string>
#include <vector>

namespace playengine {

bool EncodeJpeg(const std::uint8_t* bgra, int width, int height, int quality,
                std::vector<std::uint8_t>& out);
// A bottom-up 24-bit BMP, as every picture viewer reads.
void EncodeBmp(const std::uint8_t* bgra, int width, int height, std::vector<std::uint8_t>& out);
// Replaces the file whole; false (and no file left behind) on any failure.
bool WriteFileBytes(const std::string& path, const std::vector<std::uint8_t>& bytes);

// Picture formats handed to display callbacks and ConvertToBmpFile.
constexpr int kPicBgra32 = 1;
constexpr int kPicYv12 = 3;
// Converts a callback buffer of either format to BGRA; false when size is short.
bool ToBgra(const std::uint8_t* buf, std::size_t size, int width, int height, int type,
            std::vector<std::uint8_t>& bgra);

}  // namespace playengine
