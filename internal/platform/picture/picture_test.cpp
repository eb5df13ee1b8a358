/*
 * Runs pictures through the whole way from an uploaded file to the served answer, and tests the
 * turning, shrinking and reading steps by themselves. The pictures are made in memory with the
 * module's own encoders, and some are then altered byte by byte to carry an orientation or declare
 * a false size. Prepared results are decoded again and judged by size and colour, loosely where
 * JPEG loses detail, while turning and shrinking are compared exactly. The form and serving tests
 * use requests built in memory, a recorder for the answer and a store that counts its calls.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "platform/picture/picture.h"

namespace tarn::picture {
namespace {

// One point as a value, so that EXPECT_EQ can compare all four channels at once.
struct Rgba {
  std::uint8_t r, g, b, a;
  bool operator==(const Rgba&) const = default;
};

Image Filled(int w, int h, Rgba c) {
  Image img{w, h, {}};
  for (int i = 0; i < w * h; ++i) img.Rgba.insert(img.Rgba.end(), {c.r, c.g, c.b, c.a});
  return img;
}

// x and y must lie inside the image; nothing checks them here.
Rgba At(const Image& img, int x, int y) {
  const std::uint8_t* p = &img.Rgba[(std::size_t(y) * img.Width + x) * 4];
  return {p[0], p[1], p[2], p[3]};
}

// Left half red, right half blue.
Image Halves(int w, int h) {
  Image img = Filled(w, h, {0, 0, 255, 255});
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w / 2; ++x) {
      std::uint8_t* p = &img.Rgba[(std::size_t(y) * w + x) * 4];
      // Green is already 0 and alpha 255 from the blue fill, so two bytes turn the point red. With
      // an odd width the middle column stays blue.
      p[0] = 255;
      p[2] = 0;
    }
  return img;
}

// A JPEG with an EXIF block that names the orientation, right after its start.
std::string WithOrientation(std::string jpeg, int orientation) {
  // The smallest block Orientation accepts: an 8-byte big-endian header, a directory of one entry,
  // and zeros to close it. Lengths are spelled out because the literals contain zero bytes, at
  // which a plain std::string would stop.
  std::string tiff = std::string("MM\0\x2a\0\0\0\x08", 8) + std::string("\0\x01", 2) +
                     std::string("\x01\x12\0\x03\0\0\0\x01\0", 9) + char(orientation) + std::string("\0\0\0\0\0\0", 6);
  std::string body = std::string("Exif\0\0", 6) + tiff;
  // The segment length includes its own two bytes: 6 + 26 of content give 34.
  std::size_t length = body.size() + 2;
  std::string app1 = std::string("\xFF\xE1", 2) + char(length >> 8) + char(length & 0xFF) + body;
  return jpeg.insert(2, app1);
}

// The same file with the size its header declares changed: PNG's IHDR, or JPEG's first frame.
std::string Declaring(std::string file, std::uint32_t w, std::uint32_t h) {
  if (file.starts_with("\x89PNG")) {
    // Big-endian, highest byte first. The chunk's checksum stays as it was, so the result suits
    // cases that end in a refusal.
    for (int i = 0; i < 4; ++i) {
      file[16 + i] = char(w >> (24 - 8 * i));
      file[20 + i] = char(h >> (24 - 8 * i));
    }
    return file;
  }
  // After the marker come two bytes of length and one of precision, then the height before the
  // width. Both have 16 bits, which is why the JPEG case declares 60000 and not 100000.
  std::size_t sof = file.find("\xFF\xC0");
  file[sof + 5] = char(h >> 8);
  file[sof + 6] = char(h);
  file[sof + 7] = char(w >> 8);
  file[sof + 8] = char(w);
  return file;
}

TEST(Prepare, Refusals) {
  std::string png = EncodePng(Filled(40, 30, {10, 20, 30, 128}));
  std::string jpeg = EncodeJpeg(Filled(40, 30, {10, 20, 30, 255}), 90);
  std::string deep = png;
  deep[24] = 16;  // the same header, 16 bits a channel
  struct Case {
    std::string name, file;
    std::string_view refusal;
  };
  // The overweight file is no picture either, so its refusal shows that weight is checked before
  // kind. The two 6000 × 5000 files differ in depth: 30 million points pass the limit of 50
  // million, and counted twice they are 60 million and do not.
  std::vector<Case> cases = {
      {"text", "GIF89a, or anything else", notPicture},
      {"empty", "", notPicture},
      {"over 20 MB", std::string(maxFile + 1, '\xFF'), tooHeavy},
      // a few hundred bytes that declare more points than may be decoded: refused before any
      // decoding, so nothing of their size is ever allocated
      {"png bomb", Declaring(png, 100000, 100000), tooLarge},
      {"jpeg bomb", Declaring(jpeg, 60000, 60000), tooLarge},
      {"16-bit png counts twice", Declaring(deep, 6000, 5000), tooLarge},
      // 30 million points pass the count; the body that does not hold them then fails to decode
      {"8-bit png of 30 million points", Declaring(png, 6000, 5000), broken},
      {"truncated png", png.substr(0, png.size() / 2), broken},
      {"truncated jpeg", jpeg.substr(0, jpeg.size() / 2), broken},
      {"png signature alone", png.substr(0, 8), broken},
  };
  for (const auto& c : cases) {
    Prepared p = Prepare(c.file);
    EXPECT_EQ(p.Refusal, c.refusal) << c.name;
    EXPECT_TRUE(p.Body.empty()) << c.name;
  }
}

TEST(Prepare, ShrinksAndChoosesTheFormat) {
  // A fixed seed gives the same noise on every run.
  std::mt19937 noise(7);
  Image speckled(Filled(700, 700, {0, 0, 0, 200}));
  // Alpha runs from 100 to 249, so no point is opaque. Noise hardly compresses, and 640 × 640
  // points of four bytes are about 1.6 million bytes, well above maxPng.
  for (std::size_t i = 0; i < speckled.Rgba.size(); ++i)
    speckled.Rgba[i] = std::uint8_t(i % 4 == 3 ? 100 + noise() % 150 : noise());
  struct Case {
    std::string name, file, type;
    int width, height;
  };
  // The tall PNG ends as JPEG because it is opaque, and its width is 500 * 640 / 1500, rounded to
  // 213. The small one is wholly transparent and keeps both its size and its format.
  std::vector<Case> cases = {
      {"a wide photo", EncodeJpeg(Halves(2000, 1000), 90), "image/jpeg", 640, 320},
      {"a tall png without alpha", EncodePng(Filled(500, 1500, {1, 2, 3, 255})), "image/jpeg", 213, 640},
      {"a transparent png", EncodePng(Filled(800, 800, {200, 0, 0, 100})), "image/png", 640, 640},
      {"a small one stays as it is", EncodePng(Filled(300, 200, {0, 0, 0, 0})), "image/png", 300, 200},
      // transparent, but its PNG would pass 1 MiB: JPEG on white
      {"transparent noise", EncodePng(speckled), "image/jpeg", 640, 640},
  };
  for (const auto& c : cases) {
    Prepared p = Prepare(c.file);
    ASSERT_EQ(p.Refusal, "") << c.name;
    EXPECT_EQ(p.Type, c.type) << c.name;
    EXPECT_LE(p.Body.size(), maxPng) << c.name;
    Image back = Decode(p.Body);
    EXPECT_EQ(back.Width, c.width) << c.name;
    EXPECT_EQ(back.Height, c.height) << c.name;
  }
  // what lay on transparency is laid on white in a JPEG
  Prepared p = Prepare(EncodePng(speckled));
  Image back = Decode(p.Body);
  // With an average alpha near 175 the mean red would be about 87 on black and about 168 on white,
  // so 130 separates the two.
  double red = 0;
  for (std::size_t i = 0; i < back.Rgba.size(); i += 4) red += back.Rgba[i];
  EXPECT_GT(red / (back.Rgba.size() / 4), 130) << "laid on black, not on white";
}

TEST(Prepare, TurnsAPhotoUprightByItsMark) {
  std::string photo = EncodeJpeg(Halves(1280, 640), 95);  // red left, blue right
  struct Case {
    int orientation;
    int width, height;
    Rgba first, last;  // the top-left and bottom-right points
  };
  Rgba red{255, 0, 0, 255}, blue{0, 0, 255, 255};
  std::vector<Case> cases = {
      {1, 640, 320, red, blue},
      {3, 640, 320, blue, red},
      {6, 320, 640, red, blue},   // turned right: the left half goes to the top
      {8, 320, 640, blue, red},   // turned left: the right half goes to the top
  };
  for (const auto& c : cases) {
    Prepared p = Prepare(WithOrientation(photo, c.orientation));
    ASSERT_EQ(p.Refusal, "");
    Image back = Decode(p.Body);
    ASSERT_EQ(back.Width, c.width) << c.orientation;
    ASSERT_EQ(back.Height, c.height) << c.orientation;
    // JPEG does not bring colours back exactly, hence the wide margin; red and blue are still far
    // further apart than 40.
    auto near = [](Rgba a, Rgba b) { return std::abs(a.r - b.r) < 40 && std::abs(a.g - b.g) < 40 && std::abs(a.b - b.b) < 40; };
    EXPECT_TRUE(near(At(back, 2, 2), c.first)) << c.orientation;
    EXPECT_TRUE(near(At(back, back.Width - 3, back.Height - 3), c.last)) << c.orientation;
  }
  // No EXIF block and a value outside 1 to 8 both count as upright.
  EXPECT_EQ(Orientation(photo), 1);
  EXPECT_EQ(Orientation(WithOrientation(photo, 7)), 7);
  EXPECT_EQ(Orientation(WithOrientation(photo, 9)), 1);
}

TEST(Upright, EveryOrientation) {
  // 3 × 2 points numbered 0..5 in their red channel:  0 1 2 / 3 4 5
  Image img = Filled(3, 2, {0, 0, 0, 255});
  for (int i = 0; i < 6; ++i) img.Rgba[i * 4] = std::uint8_t(i);
  struct Case {
    int orientation, width;
    std::vector<int> points;  // row by row
  };
  // Orientation 8 traced: the result is 2 wide, its first point comes from sx = 2, sy = 0, which
  // is number 2, and the next from sx = 2, sy = 1, which is number 5.
  std::vector<Case> cases = {
      {1, 3, {0, 1, 2, 3, 4, 5}}, {2, 3, {2, 1, 0, 5, 4, 3}}, {3, 3, {5, 4, 3, 2, 1, 0}}, {4, 3, {3, 4, 5, 0, 1, 2}},
      {5, 2, {0, 3, 1, 4, 2, 5}}, {6, 2, {3, 0, 4, 1, 5, 2}}, {7, 2, {5, 2, 4, 1, 3, 0}}, {8, 2, {2, 5, 1, 4, 0, 3}},
  };
  for (const auto& c : cases) {
    Image out = Upright(img, c.orientation);
    EXPECT_EQ(out.Width, c.width) << c.orientation;
    std::vector<int> got;
    for (std::size_t i = 0; i < out.Rgba.size(); i += 4) got.push_back(out.Rgba[i]);
    EXPECT_EQ(got, c.points) << c.orientation;
  }
}

TEST(Shrunk, AveragesWithoutBleedingFromTransparency) {
  // a 4 × 2 strip shrunk to 2 × 1: each point is the average of a 2 × 2 block
  Image img = Filled(4, 2, {0, 0, 255, 255});
  for (int y = 0; y < 2; ++y) {
    std::uint8_t* p = &img.Rgba[(std::size_t(y) * 4) * 4];
    p[0] = 255, p[1] = 0, p[2] = 0, p[3] = 0;  // invisible red points on the left
  }
  for (int y = 0; y < 2; ++y) img.Rgba[(std::size_t(y) * 4 + 3) * 4 + 1] = 255;  // the right block: blue and cyan
  Image out = Shrunk(img, 2);
  ASSERT_EQ(out.Width, 2);
  ASSERT_EQ(out.Height, 1);
  // Plain averaging would give half red and half blue here. Alpha is the mean of 0 and 255, 127.5,
  // rounded up.
  EXPECT_EQ(At(out, 0, 0), (Rgba{0, 0, 255, 128}));  // half covered, and only by blue
  // Green is 0 in the blue column and 255 in the cyan one, so it averages to 127.5 and rounds to
  // 128.
  EXPECT_EQ(At(out, 1, 0), (Rgba{0, 128, 255, 255}));
}

TEST(ReadAtMost, StopsPastTheLimit) {
  std::filesystem::path file = std::filesystem::temp_directory_path() / "tarn-picture-read-test";
  // The temporary stream closes at the end of this statement, so the file is complete before it is
  // read. Its size takes several 64 KiB reads with a short one at the end.
  std::ofstream(file, std::ios::binary) << std::string(200000, 'x');
  http::FilePart spooled;
  spooled.Size = 200000;
  spooled.Spooled = file;
  EXPECT_EQ(ReadAtMost(spooled, 200000)->size(), 200000u);
  EXPECT_FALSE(ReadAtMost(spooled, 199999));
  std::filesystem::remove(file);
  http::FilePart held;
  held.Size = 3;
  held.Memory = "abc";
  EXPECT_EQ(*ReadAtMost(held, 3), "abc");
  EXPECT_FALSE(ReadAtMost(held, 2));
}

// A multipart form with the values and, when given, a file in "picture_file".
http::Request Form(const std::vector<std::pair<std::string, std::string>>& values, const std::string* file) {
  std::string body;
  for (const auto& [k, v] : values)
    body += "--b\r\nContent-Disposition: form-data; name=\"" + k + "\"\r\n\r\n" + v + "\r\n";
  // A null file leaves the part out altogether, which is the case where "picture_off" counts. The
  // part claims image/png whatever it holds, so the refused text shows that the bytes decide and
  // not the claim.
  if (file)
    body += "--b\r\nContent-Disposition: form-data; name=\"picture_file\"; filename=\"photo.png\"\r\n"
            "Content-Type: image/png\r\n\r\n" +
            *file + "\r\n";
  body += "--b--\r\n";
  http::Request r = http::Request::Make("POST", "/office/stock/items/new", body);
  r.Header.Set("Content-Type", "multipart/form-data; boundary=b");
  r.LimitBody(64 << 20);
  return r;
}

TEST(Keep, TheFormValueOfThePicture) {
  std::string png = EncodePng(Filled(50, 50, {0, 100, 0, 50}));
  std::string text = "not a picture";
  struct Case {
    std::string name;
    std::vector<std::pair<std::string, std::string>> values;
    const std::string* file;
    std::string refusal, picture;
    int stored;
  };
  std::vector<Case> cases = {
      {"a new picture", {{"picture", "old"}}, &png, "", "key-1", 1},
      {"taken off", {{"picture", "old"}, {"picture_off", "1"}}, nullptr, "", "", 0},
      {"left as it was", {{"picture", "old"}}, nullptr, "", "old", 0},
      {"a refused file keeps the old one", {{"picture", "old"}}, &text, std::string(notPicture), "old", 0},
  };
  for (const auto& c : cases) {
    int stored = 0;
    std::string type;
    Store store = [&](const db::Ctx&, const std::string& body, const std::string& t) {
      ++stored;
      type = t;
      // The store must receive a finished picture; at 50 points it is below the limit and keeps
      // its width.
      EXPECT_EQ(Decode(body).Width, 50);
      return "key-" + std::to_string(stored);
    };
    http::Request r = Form(c.values, c.file);
    http::Recorder w;
    EXPECT_EQ(Keep(w, r, store), c.refusal) << c.name;
    // The key is read back through the form, where the code that saves the sheet would find it.
    EXPECT_EQ(r.FormValue("picture"), c.picture) << c.name;
    EXPECT_EQ(stored, c.stored) << c.name;
    if (stored) {
      // The picture has alpha 50 throughout and is small, so it stays PNG.
      EXPECT_EQ(type, "image/png");
    }
  }
}

TEST(Serve, CachingAndConditionalRequests) {
  auto put = std::chrono::system_clock::from_time_t(1767225600) + std::chrono::microseconds(250);  // 2026-01-01 00:00:00
  struct Case {
    std::string name, method, header, value;
    int code;
    bool body;
  };
  // The matching tag stands second in its list and in weak form, and the other tag differs by one
  // microsecond. The date equal to the put second matches although the put came 250 microseconds
  // later, because both sides are whole seconds.
  std::vector<Case> cases = {
      {"plain", "GET", "", "", 200, true},
      {"head", "HEAD", "", "", 200, false},
      {"same tag", "GET", "If-None-Match", "\"x\", W/\"1767225600000250\"", 304, false},
      {"another tag", "GET", "If-None-Match", "\"1767225600000251\"", 200, true},
      {"not modified since", "GET", "If-Modified-Since", "Thu, 01 Jan 2026 00:00:00 GMT", 304, false},
      {"modified since", "GET", "If-Modified-Since", "Wed, 31 Dec 2025 23:59:59 GMT", 200, true},
  };
  for (const auto& c : cases) {
    http::Request r = http::Request::Make(c.method, "/office/pictures/x");
    if (!c.header.empty()) r.Header.Set(c.header, c.value);
    http::Recorder w;
    Serve(w, r, "PNGBYTES", "image/png", put);
    EXPECT_EQ(w.Code, c.code) << c.name;
    EXPECT_EQ(w.Body, c.body ? "PNGBYTES" : "") << c.name;
    // The tag and the caching rule go out with a 304 too; type and date are checked for a 200.
    EXPECT_EQ(w.Head.Get("ETag"), "\"1767225600000250\"") << c.name;
    EXPECT_EQ(w.Head.Get("Cache-Control"), "private, max-age=31536000, immutable") << c.name;
    if (c.code == 200) {
      EXPECT_EQ(w.Head.Get("Content-Type"), "image/png") << c.name;
      EXPECT_EQ(w.Head.Get("Last-Modified"), "Thu, 01 Jan 2026 00:00:00 GMT") << c.name;
    }
  }
  http::Request r = http::Request::Make("GET", "/pictures/x");
  http::Recorder w;
  // An empty body stands for a picture that is not there.
  Serve(w, r, "", "", put);
  EXPECT_EQ(w.Code, 404);
  EXPECT_EQ(w.Body, "404 page not found\n");
}

}  // namespace
}  // namespace tarn::picture
