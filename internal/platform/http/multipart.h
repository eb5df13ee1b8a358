// Reading a multipart/form-data body (RFC 7578) into form values and files.
#pragma once

#include <string>
#include <vector>

#include "platform/http/http.h"

namespace tarn::http {

// A file part is held in memory up to this size, then moves to a temporary file.
constexpr std::size_t partInMemory = 1 << 20;
// The parts that are not files are held in memory: together they may not pass this size.
constexpr std::size_t formTextCap = 1 << 20;

// Reads the whole body of r: parts without a file name become values, the others files. The
// temporary files are added to `files` as soon as they exist, so whoever owns `files` removes
// them even when reading fails. Throws on a malformed body or a failed read (TooLarge included,
// also for text parts past formTextCap).
void ReadMultipart(Request& r, const std::string& boundary, Values& values, std::vector<FilePart>& files);

}  // namespace tarn::http
