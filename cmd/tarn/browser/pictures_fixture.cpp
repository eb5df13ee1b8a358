// Puts two pictures into the database at the given address, the way the sheets' picture intake
// puts them: a phone photo of a bottle (2400 × 1600 points, lying on its side with the EXIF mark
// "turn right") and a transparent PNG sticker. Prints "photo <key>" and "sticker <key>".
#include <algorithm>
#include <cmath>
#include <iostream>
#include <string>

#include "platform/base/fail.h"
#include "platform/db/db.h"
#include "platform/picture/picture.h"
#include "stock/stock.h"

namespace {

using namespace tarn;

struct Colour {
  double r, g, b, a;
};

void Put(picture::Image& img, int x, int y, Colour c) {
  std::uint8_t* p = &img.Rgba[(std::size_t(y) * img.Width + x) * 4];
  double a = c.a, under = p[3] / 255.0, out = a + under * (1 - a);
  for (int k = 0; k < 3; ++k) {
    double v = (k == 0 ? c.r : k == 1 ? c.g : c.b);
    p[k] = std::uint8_t(std::lround(out > 0 ? (v * a + p[k] * under * (1 - a)) / out : 0));
  }
  p[3] = std::uint8_t(std::lround(out * 255));
}

// How much of the point lies inside a rounded box, softened over one point at the edge.
double Inside(double x, double y, double left, double top, double right, double bottom, double radius) {
  double qx = std::abs(x + 0.5 - (left + right) / 2) - (right - left) / 2 + radius;
  double qy = std::abs(y + 0.5 - (top + bottom) / 2) - (bottom - top) / 2 + radius;
  double d = std::hypot(std::max(qx, 0.0), std::max(qy, 0.0)) + std::min(std::max(qx, qy), 0.0) - radius;
  return std::clamp(0.5 - d, 0.0, 1.0);
}

// A green bottle with a cream label on a warm table, upright: 1600 × 2400.
picture::Image Bottle() {
  picture::Image img{1600, 2400, std::vector<std::uint8_t>(std::size_t(1600) * 2400 * 4, 255)};
  for (int y = 0; y < img.Height; ++y)
    for (int x = 0; x < img.Width; ++x) {
      double t = double(y) / img.Height;
      Put(img, x, y, {243 - 50 * t, 227 - 70 * t, 195 - 90 * t, 1});
      double shadow = Inside(x, y, 420, 2150, 1180, 2290, 70) * 0.35;
      if (shadow > 0) Put(img, x, y, {60, 40, 20, shadow});
      double glass = std::max({Inside(x, y, 560, 900, 1040, 2220, 120), Inside(x, y, 715, 470, 885, 980, 40)});
      if (glass > 0) Put(img, x, y, {31 + 40.0 * (x > 620 && x < 700), 77 + 50.0 * (x > 620 && x < 700), 46, glass});
      double cap = Inside(x, y, 700, 400, 900, 480, 18);
      if (cap > 0) Put(img, x, y, {202, 138, 4, cap});
      double label = Inside(x, y, 560, 1400, 1040, 1820, 0);
      if (label > 0) Put(img, x, y, {245, 239, 224, label});
      double stripe = Inside(x, y, 560, 1560, 1040, 1640, 0);
      if (stripe > 0) Put(img, x, y, {220, 38, 38, stripe});
    }
  return img;
}

// An amber sticker with a white ring on nothing: 800 × 800.
picture::Image Sticker() {
  picture::Image img{800, 800, std::vector<std::uint8_t>(std::size_t(800) * 800 * 4, 0)};
  for (int y = 0; y < img.Height; ++y)
    for (int x = 0; x < img.Width; ++x) {
      double d = std::hypot(x + 0.5 - 400, y + 0.5 - 400);
      double disc = std::clamp(360.5 - d, 0.0, 1.0), ring = std::clamp(250.5 - d, 0.0, 1.0),
             core = std::clamp(160.5 - d, 0.0, 1.0);
      if (disc > 0) Put(img, x, y, {180, 83, 9, disc});
      if (ring > 0) Put(img, x, y, {255, 255, 255, ring * 0.9});
      if (core > 0) Put(img, x, y, {180, 83, 9, core});
    }
  return img;
}

// The JPEG with an EXIF block that names its orientation, as a phone writes it.
std::string Marked(std::string jpeg, int orientation) {
  std::string body = std::string("Exif\0\0MM\0\x2a\0\0\0\x08\0\x01\x01\x12\0\x03\0\0\0\x01\0", 25) + char(orientation) +
                     std::string(6, '\0');
  std::string app1 = std::string("\xFF\xE1", 2) + char((body.size() + 2) >> 8) + char((body.size() + 2) & 0xFF) + body;
  return jpeg.insert(2, app1);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: pictures_fixture <database address>\n";
    return 2;
  }
  try {
    auto pool = db::Pool::Open(argv[1]);
    db::Ctx ctx;
    stock::Service store{*pool};
    auto put = [&](const std::string& file) {
      picture::Prepared p = picture::Prepare(file);
      if (!p.Refusal.empty()) throw Error("prepare a picture: " + p.Refusal);
      return store.PutPicture(ctx, p.Body, p.Type);
    };
    // the phone keeps the points as its sensor lay and marks how to turn them
    std::string photo = put(Marked(picture::EncodeJpeg(picture::Upright(Bottle(), 8), 92), 6));
    std::string sticker = put(picture::EncodePng(Sticker()));
    std::cout << "photo " << photo << "\nsticker " << sticker << std::endl;
  } catch (const std::exception& e) {
    std::cerr << "pictures_fixture: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
