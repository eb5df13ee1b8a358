// The Windows print spooler (winspool) behind the Spooler values. Built on Windows only.
#ifdef _WIN32
#include <windows.h>
#include <winspool.h>

#include "platform/printer/printer.h"

namespace tarn::printer {

namespace {

// Fills a Spooler with lambdas that call winspool and turn its results into plain true or false. A
// job runs through OpenPrinter, StartDoc, StartPage, WritePrinter, EndPage, EndDoc and
// ClosePrinter, passing along the handle that the first one gave. The reason for a failure is not
// returned with it: Error reads the thread's last Windows error, so it must be asked on the same
// thread before another Windows call replaces the code.
LPWSTR wide(const std::u16string& s) { return reinterpret_cast<LPWSTR>(const_cast<char16_t*>(s.c_str())); }
HANDLE handle(Spooler::Handle h) { return reinterpret_cast<HANDLE>(h); }

// The code is read before anything else, since FormatMessageW and LocalFree may set a new one.
std::string lastError() {
  DWORD code = GetLastError();
  wchar_t* text = nullptr;
  // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system allocates the text and stores its address in
  // `text`, hence the cast of a pointer to a pointer. LocalFree has to release it.
  DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, code, 0, reinterpret_cast<LPWSTR>(&text), 0, nullptr);
  std::string said = n ? Utf8(std::u16string_view(reinterpret_cast<const char16_t*>(text), n)) : std::string();
  if (text) LocalFree(text);
  while (!said.empty() && (said.back() == '\n' || said.back() == '\r' || said.back() == ' ')) said.pop_back();
  return "Windows error " + std::to_string(code) + (said.empty() ? "" : ": " + said);
}

}  // namespace

const Spooler& SystemSpooler() {
  static const Spooler winspool{
      .OpenPrinter =
          [](const std::u16string& name, Spooler::Handle& h) {
            // `h` is written only on success, so a failed open leaves the caller's value as it
            // was.
            HANDLE got = nullptr;
            if (!OpenPrinterW(wide(name), &got, nullptr)) return false;
            h = reinterpret_cast<Spooler::Handle>(got);
            return true;
          },
      .StartDoc =
          [](Spooler::Handle h, const std::u16string& document, const std::u16string& datatype) {
            DOC_INFO_1W info{};
            info.pDocName = wide(document);
            info.pOutputFile = nullptr;
            info.pDatatype = wide(datatype);
            return StartDocPrinterW(handle(h), 1, reinterpret_cast<LPBYTE>(&info)) != 0;
          },
      .StartPage = [](Spooler::Handle h) { return StartPagePrinter(handle(h)) != 0; },
      .WritePrinter =
          [](Spooler::Handle h, std::string_view bytes, std::uint32_t& written) {
            DWORD n = 0;
            BOOL ok = WritePrinter(handle(h), const_cast<char*>(bytes.data()), static_cast<DWORD>(bytes.size()), &n);
            written = n;
            return ok != 0;
          },
      .EndPage = [](Spooler::Handle h) { return EndPagePrinter(handle(h)) != 0; },
      .EndDoc = [](Spooler::Handle h) { return EndDocPrinter(handle(h)) != 0; },
      .ClosePrinter = [](Spooler::Handle h) { return ClosePrinter(handle(h)) != 0; },
      .EnumPrinters =
          [](std::vector<std::u16string>& names) {
            names.clear();
            const DWORD flags = PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS;  // 2 | 4
            DWORD needed = 0, count = 0;
            // The first call has no buffer and only asks for the size, so its result is ignored.
            EnumPrintersW(flags, nullptr, 4, nullptr, 0, &needed, &count);
            if (needed == 0) return true;
            std::vector<BYTE> buffer(needed);
            if (!EnumPrintersW(flags, nullptr, 4, buffer.data(), needed, &needed, &count)) return false;
            // The name pointers lead into `buffer` itself, so each name is copied out before the
            // buffer is destroyed.
            auto* info = reinterpret_cast<PRINTER_INFO_4W*>(buffer.data());
            for (DWORD i = 0; i < count; ++i)
              names.push_back(info[i].pPrinterName ? std::u16string(reinterpret_cast<const char16_t*>(info[i].pPrinterName))
                                                   : std::u16string());
            return true;
          },
      .Error = [] { return lastError(); },
  };
  return winspool;
}

}  // namespace tarn::printer
#endif
