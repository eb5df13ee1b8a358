// Pictures that staff upload for till tiles and menus: taken from a form, checked, turned upright,
// shrunk and stored small, and served back with long caching.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/db.h"
#include "platform/http/http.h"

namespace tarn::picture {

// What an upload may weigh, and how many points (16-bit colour counting twice) it may hold.
inline constexpr std::size_t maxFile = 20u << 20;
inline constexpr std::uint64_t maxPoints = 50'000'000;
// The longer side of a stored picture, in points.
inline constexpr int side = 640;
// A stored PNG beyond this size is stored as JPEG instead.
inline constexpr std::size_t maxPng = 1048576;

// The refusals, in the person's words.
inline constexpr std::string_view tooHeavy = "Файл больше 20 МБ — выберите фото поменьше.";
inline constexpr std::string_view notPicture = "Нужна картинка jpg или png, а этот файл другой.";
inline constexpr std::string_view tooLarge = "Картинка слишком крупная — уменьшите её и выберите снова.";
inline constexpr std::string_view broken = "Картинку не удалось прочитать: файл повреждён.";

// Points of 8-bit RGBA, row by row, not premultiplied.
struct Image {
  int Width = 0;
  int Height = 0;
  std::vector<std::uint8_t> Rgba;
};

// A file made ready to store, or the refusal that stops it (Body and Type are then empty).
struct Prepared {
  std::string Body;
  std::string Type;  // "image/png" or "image/jpeg"
  std::string Refusal;
};

// Checks an uploaded file and makes it ready to store: JPEG or PNG only; the point count is read
// from the header and refused before anything is decoded; a JPEG is turned upright by its EXIF
// orientation; the picture is shrunk by averaging to at most `side` points on its longer side;
// then PNG when it is not opaque and the PNG fits `maxPng`, else JPEG of quality 85 on white.
Prepared Prepare(std::string_view file);

// The pieces of Prepare, for its tests and for whoever makes pictures.
// The EXIF orientation of a JPEG (1 to 8); 1 when it has none.
int Orientation(std::string_view jpeg);
// The image turned as an EXIF orientation asks, so that it stands upright.
Image Upright(const Image& img, int orientation);
// The image shrunk by area averaging (alpha-weighted) so that its longer side is at most
// `longest`; a smaller one comes back as it is.
Image Shrunk(const Image& img, int longest);
// Throws tarn::Error when the encoder fails.
std::string EncodePng(const Image& img);
std::string EncodeJpeg(const Image& img, int quality);  // the points laid on white
// Decodes a PNG or JPEG; throws tarn::Error when it cannot.
Image Decode(std::string_view file);

// Reads at most `limit` bytes of the file part; nullopt when it holds more. Never holds more than
// limit + 1 bytes of it in memory.
std::optional<std::string> ReadAtMost(const http::FilePart& part, std::size_t limit);

// Stores the prepared bytes of a type and answers their key.
using Store = std::function<std::string(const db::Ctx& ctx, const std::string& body, const std::string& type)>;

// The picture intake of a sheet's form: the file of the field "picture_file" is prepared and
// stored, and the form value "picture" becomes the stored key; with no file and a non-empty
// "picture_off" the value "picture" becomes empty; otherwise it stays as posted. Answers the
// refusal text for the person ("" when none). Gives the answer 330 s to be written. Throws what
// reading the form or storing throws.
std::string Keep(http::Response& w, http::Request& r, const Store& store);

// Answers a stored picture: the body with its type, cached for a year by the browser, an ETag and
// Last-Modified from the put time, 304 for a conditional request that matches. An empty body is
// "404 page not found".
void Serve(http::Response& w, http::Request& r, const std::string& body, const std::string& type,
           std::chrono::system_clock::time_point put);

}  // namespace tarn::picture
