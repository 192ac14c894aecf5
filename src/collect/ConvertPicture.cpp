/*
 * Converts picture bytes into one of five formats, numbered 1 to 5; Encode maps them to BMP, JPEG,
 * GIF, TIFF and PNG. The picture is decoded by a bounded decoder into a Leptonica PIX, brought to
 * a depth the chosen writer accepts, and encoded to memory. PixPtr owns each PIX, so every early
 * return frees it. When the trimmed save path is not empty, the encoded bytes are also written
 * there. converted is replaced only when every step succeeds.
 */
#include "collect/ConvertPicture.h"

#include "config/FileIo.h"
#include "picture/PictureDecode.h"

#include <leptonica/allheaders.h>

#include <memory>

namespace gleaner {
namespace {

struct PixDeleter {
    // pixDestroy takes the pointer's address, so a copy of the pointer is passed to it.
    void operator()(PIX* p) const { pixDestroy(&p); }
};
using PixPtr = std::unique_ptr<PIX, PixDeleter>;

// Leptonica's writers take only some depths per format; bring the picture to one they take.
PixPtr ForWriter(PIX* pix, int format) {
    const int depth = pixGetDepth(pix);
    switch (format) {
    case 2: // JPEG: 8-bit gray or 32-bit colour, no colour map
        return PixPtr(pixConvertTo8Or32(pix, L_CLONE, 0));
    case 1: // BMP and GIF: no 2- or 16-bit pictures
    case 3:
        if (depth == 2 || depth == 16)
            return PixPtr(pixConvertTo8(pix, pixGetColormap(pix) != nullptr ? 1 : 0));
        return PixPtr(pixClone(pix));
    default:
        return PixPtr(pixClone(pix));
    }
}

bool Encode(PIX* pix, int format, Bytes& out) {
    l_uint8* data = nullptr;
    size_t size = 0;
    // Starts as failure, so a format outside 1 to 5 reaches the default case and Encode returns
    // false.
    l_ok failed = 1;
    switch (format) {
    case 1:
        failed = pixWriteMem(&data, &size, pix, IFF_BMP);
        break;
    case 2:
        failed = pixWriteMemJpeg(&data, &size, pix, 75, 0);
        break;
    case 3:
        failed = pixWriteMemGif(&data, &size, pix);
        break;
    case 4:
        // One-bit pictures use G4 compression; every other depth uses LZW.
        failed = pixWriteMemTiff(&data, &size, pix, pixGetDepth(pix) == 1 ? IFF_TIFF_G4 : IFF_TIFF_LZW);
        break;
    case 5:
        failed = pixWriteMem(&data, &size, pix, IFF_PNG);
        break;
    default:
        break;
    }
    if (failed == 0 && data != nullptr && size > 0)
        out.assign(reinterpret_cast<const char*>(data), size);
    // out already holds a copy, so the writer's buffer is released on success and failure alike.
    lept_free(data);
    return failed == 0 && !out.empty();
}

} // namespace

bool ConvertPicture(const Bytes& picture, int format, const Text& savePath, Bytes& converted) {
    if (format < 1 || format > 5)
        return false;
    PixPtr decoded(picture::DecodePictureBounded(reinterpret_cast<const unsigned char*>(picture.data()),
                                                 picture.size()));
    if (!decoded)
        return false;
    PixPtr ready = ForWriter(decoded.get(), format);
    Bytes encoded;
    if (!ready || !Encode(ready.get(), format, encoded))
        return false;
    const Text path = Trim(savePath);
    // A file that cannot be written fails the whole call and leaves converted as it was.
    if (!path.empty() && !WriteWholeFile(ToUtf8(path), encoded))
        return false;
    converted = std::move(encoded);
    return true;
}

} // namespace gleaner
