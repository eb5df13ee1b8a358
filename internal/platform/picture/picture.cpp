// Decoding and encoding through libpng's simplified API and TurboJPEG (no setjmp in our code);
// turning and shrinking are ours.
#include <png.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "platform/base/fail.h"
#include "platform/picture/picture.h"

namespace tarn::picture {
namespace {

constexpr std::string_view pngMagic = "\x89PNG\r\n\x1a\n";

enum class Kind { none, png, jpeg };

// Goes by the first bytes, whatever name or type the upload came with. The third 0xFF of a JPEG is
// the start of the marker that follows its opening pair.
Kind KindOf(std::string_view file) {
  if (file.starts_with(pngMagic)) return Kind::png;
  if (file.size() >= 3 && static_cast<unsigned char>(file[0]) == 0xFF && static_cast<unsigned char>(file[1]) == 0xD8 &&
      static_cast<unsigned char>(file[2]) == 0xFF)
    return Kind::jpeg;
  return Kind::none;
}

// Needs four bytes from `at`; the caller checks the size. Each char goes through uint8_t first,
// since a signed char above 0x7F would otherwise spread its sign over the higher bytes.
std::uint32_t Big32(std::string_view s, std::size_t at) {
  return (std::uint32_t(std::uint8_t(s[at])) << 24) | (std::uint32_t(std::uint8_t(s[at + 1])) << 16) |
         (std::uint32_t(std::uint8_t(s[at + 2])) << 8) | std::uint32_t(std::uint8_t(s[at + 3]));
}

// Owns one TurboJPEG handle and destroys it on every way out, exceptions included. Copying is off
// because two owners would destroy the same handle twice.
struct Turbo {
  tjhandle h;
  explicit Turbo(bool compress) : h(compress ? tjInitCompress() : tjInitDecompress()) {
    if (!h) throw Error(std::string("turbojpeg: ") + tjGetErrorStr2(nullptr));
  }
  ~Turbo() { tjDestroy(h); }
  Turbo(const Turbo&) = delete;
  Turbo& operator=(const Turbo&) = delete;
  std::string Why() const { return tjGetErrorStr2(h); }
};

// The size a header declares and whether its channels are 16-bit; nullopt when it cannot be read.
struct Header {
  // 64 bits, because the sizes get multiplied: 100000 × 100000 is 10 billion, which 32 bits cannot
  // hold.
  std::uint64_t Width = 0, Height = 0;
  bool Deep = false;
};

std::optional<Header> HeaderOf(std::string_view file, Kind kind) {
  if (kind == Kind::png) {
    // the signature, then IHDR first: length, type, width, height, bit depth
    if (file.size() < 8 + 8 + 13 || file.substr(12, 4) != "IHDR") return std::nullopt;
    // The signature takes bytes 0 to 7, the chunk's length and type 8 to 15, so the width starts
    // at 16, the height at 20 and the bit depth is byte 24. The size check above keeps these reads
    // inside the file.
    Header h{Big32(file, 16), Big32(file, 20), std::uint8_t(file[24]) == 16};
    if (h.Width == 0 || h.Height == 0) return std::nullopt;
    return h;
  }
  Turbo t(false);
  int w = 0, h = 0, sub = 0, space = 0;
  if (tjDecompressHeader3(t.h, reinterpret_cast<const unsigned char*>(file.data()), file.size(), &w, &h, &sub, &space) != 0 ||
      w <= 0 || h <= 0)
    return std::nullopt;
  return Header{std::uint64_t(w), std::uint64_t(h), false};
}

Image DecodePng(std::string_view file) {
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&png, file.data(), file.size())) throw Error(std::string("png: ") + png.message);
  // Asking for RGBA makes libpng convert grey, palette and 16-bit files, so the rest of the code
  // meets one layout.
  png.format = PNG_FORMAT_RGBA;
  Image img;
  img.Width = int(png.width);
  img.Height = int(png.height);
  // From a successful begin until finish or free, libpng holds memory behind this plain struct, so
  // a failed allocation must release it before passing the exception on.
  try {
    img.Rgba.resize(PNG_IMAGE_SIZE(png));
  } catch (...) {
    png_image_free(&png);
    throw;
  }
  if (!png_image_finish_read(&png, nullptr, img.Rgba.data(), 0, nullptr)) {
    std::string why = png.message;
    png_image_free(&png);
    throw Error("png: " + why);
  }
  return img;
}

Image DecodeJpeg(std::string_view file) {
  Turbo t(false);
  auto data = reinterpret_cast<const unsigned char*>(file.data());
  int w = 0, h = 0, sub = 0, space = 0;
  if (tjDecompressHeader3(t.h, data, file.size(), &w, &h, &sub, &space) != 0) throw Error("jpeg: " + t.Why());
  Image img;
  img.Width = w;
  img.Height = h;
  img.Rgba.resize(std::size_t(w) * h * 4);
  // a damaged file makes libjpeg warn and fill in grey: that is a broken picture, not one to keep
  bool ink = space == TJCS_CMYK || space == TJCS_YCCK;
  // TurboJPEG does not turn CMYK into RGB, so such files are read as CMYK; that is four bytes a
  // point too and fits the same buffer.
  if (tjDecompress2(t.h, data, file.size(), img.Rgba.data(), w, 0, h, ink ? TJPF_CMYK : TJPF_RGBA, TJFLAG_STOPONWARNING) != 0)
    throw Error("jpeg: " + t.Why());
  if (ink)
    // Adobe's inverted CMYK, as nearly every CMYK JPEG stores it
    for (std::size_t i = 0; i < img.Rgba.size(); i += 4) {
      // Stored inverted, 255 means no ink, so each colour is simply scaled by the black channel:
      // 200 with k = 128 gives (25600 + 127) / 255 = 100. The fourth byte then becomes full alpha.
      unsigned k = img.Rgba[i + 3];
      for (int c = 0; c < 3; ++c) img.Rgba[i + c] = std::uint8_t((img.Rgba[i + c] * k + 127) / 255);
      img.Rgba[i + 3] = 255;
    }
  return img;
}

// Which source points, with what share, make each point of a shrunk axis.
struct Share {
  int From = 0;
  std::vector<float> Weights;
};

// Output point i covers the stretch from i * scale to (i + 1) * scale, and each source point
// weighs by its overlap with it. From 3 to 2 the scale is 1.5: the first point takes 2/3 of source
// 0 and 1/3 of source 1, the second 1/3 of source 1 and 2/3 of source 2. The weights of a point
// add up to 1, apart from rounding.
std::vector<Share> Shares(int from, int to) {
  std::vector<Share> out(to);
  double scale = double(from) / to;
  for (int i = 0; i < to; ++i) {
    double a = i * scale, b = (i + 1) * scale;
    // The min keeps a rounding error in b from reaching one point past the end.
    int first = int(std::floor(a)), last = std::min(from, int(std::ceil(b)));
    out[i].From = first;
    for (int j = first; j < last; ++j) out[i].Weights.push_back(float((std::min(b, j + 1.0) - std::max(a, double(j))) / scale));
  }
  return out;
}

bool Opaque(const Image& img) {
  for (std::size_t i = 3; i < img.Rgba.size(); i += 4)
    if (img.Rgba[i] != 255) return false;
  return true;
}

// Clamping comes before the narrowing, as a sum slightly out of range would otherwise wrap round.
std::uint8_t Byte(float v) { return std::uint8_t(std::clamp(std::lround(v), 0L, 255L)); }

}  // namespace

int Orientation(std::string_view jpeg) {
  auto u8 = [&](std::size_t at) { return std::uint8_t(jpeg[at]); };
  // Starts after the two-byte opening marker and hops from segment to segment until the EXIF one.
  // Whatever is missing, cut short or malformed ends in 1, which means no turning.
  std::size_t i = 2;
  while (i + 4 <= jpeg.size() && u8(i) == 0xFF) {
    std::uint8_t marker = u8(i + 1);
    if (marker == 0xFF) {  // fill byte
      ++i;
      continue;
    }
    if (marker == 0xDA || marker == 0xD9) break;  // the picture data begins: no more headers
    // The length counts its own two bytes but not the marker, hence the - 2 for the content and
    // the + 2 for the hop. A length below 2 would make that subtraction wrap.
    std::size_t length = (std::size_t(u8(i + 2)) << 8) | u8(i + 3);
    if (length < 2 || i + 2 + length > jpeg.size()) break;
    std::string_view seg = jpeg.substr(i + 4, length - 2);
    // 14 bytes are the "Exif" prefix of 6 and the TIFF header of 8, so the header reads below stay
    // in range. An APP1 segment holding something else is passed over.
    if (marker == 0xE1 && seg.size() >= 14 && seg.substr(0, 6) == std::string_view("Exif\0\0", 6)) {
      std::string_view tiff = seg.substr(6);
      bool little = tiff.substr(0, 2) == "II";
      if (!little && tiff.substr(0, 2) != "MM") return 1;
      auto at16 = [&](std::size_t at) -> std::uint32_t {
        std::uint32_t a = std::uint8_t(tiff[at]), b = std::uint8_t(tiff[at + 1]);
        return little ? a | (b << 8) : (a << 8) | b;
      };
      auto at32 = [&](std::size_t at) -> std::uint32_t {
        return little ? at16(at) | (at16(at + 2) << 16) : (at16(at) << 16) | at16(at + 2);
      };
      if (at16(2) != 42) return 1;
      // Offsets inside the block count from the TIFF header and not from the start of the file.
      std::size_t ifd = at32(4);
      if (ifd + 2 > tiff.size()) return 1;
      std::size_t count = at16(ifd);
      for (std::size_t e = 0; e < count; ++e) {
        // An entry has 12 bytes: tag, type, count, and the value at byte 8. A 16-bit value sits at
        // the front of its four-byte field in either byte order, so at16 reads it directly.
        std::size_t at = ifd + 2 + e * 12;
        if (at + 12 > tiff.size()) return 1;
        if (at16(at) == 0x0112 && at16(at + 2) == 3) {
          std::uint32_t v = at16(at + 8);
          return v >= 1 && v <= 8 ? int(v) : 1;
        }
      }
      return 1;
    }
    i += 2 + length;
  }
  return 1;
}

Image Upright(const Image& img, int orientation) {
  if (orientation < 2 || orientation > 8) return img;
  int w = img.Width, h = img.Height;
  bool turned = orientation >= 5;  // width and height change places
  Image out;
  out.Width = turned ? h : w;
  out.Height = turned ? w : h;
  out.Rgba.resize(img.Rgba.size());
  // Walks the points of the result and looks up where each comes from, so every one is written
  // once. With orientation 6 on a picture 2 high, the top-left point comes from sx = 0, sy = 1,
  // the bottom-left of the source.
  for (int y = 0; y < out.Height; ++y)
    for (int x = 0; x < out.Width; ++x) {
      int sx = x, sy = y;
      switch (orientation) {
        case 2: sx = w - 1 - x; break;
        case 3: sx = w - 1 - x; sy = h - 1 - y; break;
        case 4: sy = h - 1 - y; break;
        case 5: sx = y; sy = x; break;
        case 6: sx = y; sy = h - 1 - x; break;
        case 7: sx = w - 1 - y; sy = h - 1 - x; break;
        case 8: sx = w - 1 - y; sy = x; break;
      }
      std::memcpy(&out.Rgba[(std::size_t(y) * out.Width + x) * 4], &img.Rgba[(std::size_t(sy) * w + sx) * 4], 4);
    }
  return out;
}

Image Shrunk(const Image& img, int longest) {
  int w = img.Width, h = img.Height;
  if (std::max(w, h) <= longest) return img;
  // The shorter side keeps the proportion, rounded: 500 × 1500 with longest 640 gives 213 × 640. A
  // very thin picture, such as 2000 × 1, would round to 0, so at least 1 is kept.
  int W = w >= h ? longest : std::max(1, int(std::lround(double(w) * longest / h)));
  int H = w >= h ? std::max(1, int(std::lround(double(h) * longest / w))) : longest;
  // Shrinks in two passes, first along the rows and then down the columns. The rows between stay
  // in float, so rounding happens once, at the end.
  std::vector<Share> across = Shares(w, W), down = Shares(h, H);

  // colours weighted by their alpha, so that transparent points lend no colour to their neighbours
  std::vector<float> rows(std::size_t(W) * h * 4);
  for (int y = 0; y < h; ++y) {
    const std::uint8_t* src = &img.Rgba[std::size_t(y) * w * 4];
    float* dst = &rows[std::size_t(y) * W * 4];
    for (int x = 0; x < W; ++x) {
      float acc[4] = {0, 0, 0, 0};
      const Share& s = across[x];
      for (std::size_t k = 0; k < s.Weights.size(); ++k) {
        const std::uint8_t* p = src + std::size_t(s.From + k) * 4;
        float a = p[3] * s.Weights[k];
        acc[0] += p[0] * a;
        acc[1] += p[1] * a;
        acc[2] += p[2] * a;
        acc[3] += a;
      }
      std::copy(acc, acc + 4, dst + std::size_t(x) * 4);
    }
  }
  Image out;
  out.Width = W;
  out.Height = H;
  out.Rgba.resize(std::size_t(W) * H * 4);
  for (int y = 0; y < H; ++y) {
    const Share& s = down[y];
    for (int x = 0; x < W; ++x) {
      float acc[4] = {0, 0, 0, 0};
      for (std::size_t k = 0; k < s.Weights.size(); ++k) {
        const float* p = &rows[(std::size_t(s.From + k) * W + x) * 4];
        for (int c = 0; c < 4; ++c) acc[c] += p[c] * s.Weights[k];
      }
      std::uint8_t* o = &out.Rgba[(std::size_t(y) * W + x) * 4];
      o[3] = Byte(acc[3]);
      // Takes the alpha weighting out again, using the unrounded alpha. Opaque blue averaged with
      // a fully transparent red gives alpha 127.5 and blue 255 * 127.5 / 127.5 = 255, with no red.
      // Where alpha is 0 the division has no meaning and the colour becomes 0.
      for (int c = 0; c < 3; ++c) o[c] = acc[3] > 0 ? Byte(acc[c] / acc[3]) : 0;
    }
  }
  return out;
}

std::string EncodePng(const Image& img) {
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  png.width = png_uint_32(img.Width);
  png.height = png_uint_32(img.Height);
  png.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  // With no buffer this call just works out the size; the second call writes, and sets `size` to
  // the bytes really used.
  if (!png_image_write_to_memory(&png, nullptr, &size, 0, img.Rgba.data(), 0, nullptr))
    throw Error(std::string("encode png: ") + png.message);
  std::string out(size, '\0');
  if (!png_image_write_to_memory(&png, out.data(), &size, 0, img.Rgba.data(), 0, nullptr))
    throw Error(std::string("encode png: ") + png.message);
  out.resize(size);
  return out;
}

std::string EncodeJpeg(const Image& img, int quality) {
  std::vector<std::uint8_t> rgb(std::size_t(img.Width) * img.Height * 3);
  for (std::size_t i = 0, o = 0; i < img.Rgba.size(); i += 4, o += 3) {
    unsigned a = img.Rgba[i + 3];
    // Mixes with white by alpha, adding 127 to round: 200 at alpha 100 gives (20000 + 39525 + 127)
    // / 255 = 233, and alpha 0 gives 255.
    for (int c = 0; c < 3; ++c) rgb[o + c] = std::uint8_t((img.Rgba[i + c] * a + 255 * (255 - a) + 127) / 255);
  }
  Turbo t(true);
  // Left null so that TurboJPEG allocates the buffer itself; it must go back through tjFree.
  unsigned char* buf = nullptr;
  unsigned long size = 0;
  if (tjCompress2(t.h, rgb.data(), img.Width, 0, img.Height, TJPF_RGB, &buf, &size, TJSAMP_420, quality, 0) != 0) {
    tjFree(buf);
    throw Error("encode jpeg: " + t.Why());
  }
  std::string out(reinterpret_cast<const char*>(buf), size);
  tjFree(buf);
  return out;
}

Image Decode(std::string_view file) {
  switch (KindOf(file)) {
    case Kind::png: return DecodePng(file);
    case Kind::jpeg: return DecodeJpeg(file);
    default: throw Error("neither png nor jpeg");
  }
}

Prepared Prepare(std::string_view file) {
  if (file.size() > maxFile) return {"", "", std::string(tooHeavy)};
  Kind kind = KindOf(file);
  if (kind == Kind::none) return {"", "", std::string(notPicture)};
  // the header's size is trusted only to refuse: a bomb of a few kilobytes declares a billion
  // points, and nothing is decoded or allocated before it is counted
  std::optional<Header> head = HeaderOf(file, kind);
  if (!head) return {"", "", std::string(broken)};
  if (head->Width * head->Height * (head->Deep ? 2 : 1) > maxPoints) return {"", "", std::string(tooLarge)};
  Image img;
  // Running out of memory is a std::exception as well and is answered with the same refusal.
  try {
    img = kind == Kind::png ? DecodePng(file) : DecodeJpeg(file);
  } catch (const std::exception&) {
    return {"", "", std::string(broken)};
  }
  // Shrinking first leaves at most 640 × 640 points to turn in place of up to 50 million, and
  // swapping the sides does not change the longer one. The orientation is read from the file
  // because the decoded points no longer carry it.
  img = Shrunk(img, side);
  if (kind == Kind::jpeg) img = Upright(img, Orientation(file));
  // An opaque PNG also leaves as JPEG. A transparent one whose PNG is too big falls through to
  // JPEG and loses its transparency to white.
  if (!Opaque(img)) {
    std::string png = EncodePng(img);
    if (png.size() <= maxPng) return {std::move(png), "image/png", ""};
  }
  return {EncodeJpeg(img, 85), "image/jpeg", ""};
}

}  // namespace tarn::picture
