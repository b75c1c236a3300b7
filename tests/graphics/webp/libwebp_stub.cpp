// A stand-in for "libwebp.dll" in the tests: the four functions the image formats call, over a
// private payload instead of real WebP data, so that detection, straight-alpha decoding, a
// failed decode and encoding run through the real run-time loading.
//
// Payload: "RIFF", the size of the rest (little-endian 32-bit), "WEBP", "QSTB", width and
// height (little-endian 32-bit), then width * height straight-alpha BGRA pixels, top-down.
// Anything else (real WebP data, a short payload) fails to decode.
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {
constexpr size_t kHeaderSize = 24;

uint32_t Get32(const uint8_t *p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
void Put32(uint8_t *p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

bool ReadHeader(const uint8_t *data, size_t size, int *width, int *height) {
    if (!data || size < kHeaderSize || std::memcmp(data, "RIFF", 4) != 0 || std::memcmp(data + 8, "WEBPQSTB", 8) != 0)
        return false;
    const uint32_t w = Get32(data + 16);
    const uint32_t h = Get32(data + 20);
    if (w == 0 || h == 0 || w > 16384 || h > 16384 || size < kHeaderSize + size_t{w} * h * 4) return false;
    if (width) *width = static_cast<int>(w);
    if (height) *height = static_cast<int>(h);
    return true;
}
} // namespace

extern "C" {

__declspec(dllexport) int WebPGetInfo(const uint8_t *data, size_t dataSize, int *width, int *height) {
    return ReadHeader(data, dataSize, width, height) ? 1 : 0;
}

__declspec(dllexport) uint8_t *WebPDecodeBGRA(const uint8_t *data, size_t dataSize, int *width, int *height) {
    int w = 0;
    int h = 0;
    if (!ReadHeader(data, dataSize, &w, &h)) return nullptr;
    const size_t bytes = static_cast<size_t>(w) * h * 4;
    auto *pixels = static_cast<uint8_t *>(std::malloc(bytes));
    if (!pixels) return nullptr;
    std::memcpy(pixels, data + kHeaderSize, bytes);
    if (width) *width = w;
    if (height) *height = h;
    return pixels;
}

__declspec(dllexport) size_t
    WebPEncodeBGRA(const uint8_t *bgra, int width, int height, int stride, float, uint8_t **output) {
    if (output) *output = nullptr;
    if (!bgra || !output || width <= 0 || height <= 0 || stride < width * 4) return 0;
    const size_t row = static_cast<size_t>(width) * 4;
    const size_t size = kHeaderSize + row * height;
    auto *out = static_cast<uint8_t *>(std::malloc(size));
    if (!out) return 0;
    std::memcpy(out, "RIFF", 4);
    Put32(out + 4, static_cast<uint32_t>(size - 8));
    std::memcpy(out + 8, "WEBPQSTB", 8);
    Put32(out + 16, static_cast<uint32_t>(width));
    Put32(out + 20, static_cast<uint32_t>(height));
    for (int y = 0; y < height; ++y)
        std::memcpy(out + kHeaderSize + row * y, bgra + static_cast<size_t>(stride) * y, row);
    *output = out;
    return size;
}

__declspec(dllexport) void WebPFree(void *memory) { std::free(memory); }
}
