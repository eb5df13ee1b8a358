/*
 * Middleware that holds back chosen answers until the inner handler is done, then finishes them:
 * pages get versioned links, stylesheets, scripts and SVG go out as marked files, and larger
 * compressible bodies are gzipped. The first WriteHeader, explicit or implied by Write or Flush,
 * fixes whether an answer is held or passed straight through. Finish must run after the handler,
 * or a held answer is not sent.
 */
#include <zlib.h>

#include <memory>

#include "platform/base/text.h"
#include "platform/http/inside.h"
#include "platform/http/shelf.h"

namespace tarn::http {
namespace {

enum class Held { passed, page, file, json };

// The writer the inner handlers get in place of the real one.
class Keeping : public Response {
 public:
  Keeping(Response& real, Request& r, const ShelfOf& files, Memo* learned)
      : real_(real), r_(r), files_(files), learned_(learned) {}

  // Headers go straight to the real writer, so Decide and Finish read and change the same set the
  // handler fills.
  Headers& Header() override { return real_.Header(); }

  void WriteHeader(int status) override {
    if (said_) return;
    said_ = true;
    status_ = status;
    kind_ = Decide();
    if (kind_ == Held::passed) real_.WriteHeader(status);
  }

  void Write(std::string_view bytes) override {
    if (!said_) WriteHeader(200);
    if (kind_ == Held::passed)
      real_.Write(bytes);
    else
      body_.append(bytes);
  }

  void Flush() override {
    if (!said_) WriteHeader(200);
    if (kind_ == Held::passed) real_.Flush();
  }

  void Finish() {
    if (!said_ || kind_ == Held::passed) return;
    Headers& h = Header();
    if (h.Get("Content-Type").empty()) h.Set("Content-Type", Sniff(body_));
    std::string type = h.Get("Content-Type");
    if (kind_ == Held::file) {
      ShelfFile f;
      f.body = std::move(body_);
      f.mark = MarkOf(f.body);
      f.kind = type;
      if (learned_) learned_->Learn(r_.Path, f.mark);
      // The gzip copy is made only when the client takes gzip and its If-None-Match does not
      // already name this content.
      if (Packable(f.kind) && f.body.size() >= 512 && Accepts(r_) && !Matches(r_.Header.Get("If-None-Match"), f.mark))
        f.packed = Squeeze(f.body, Z_DEFAULT_COMPRESSION);
      Give(f, real_, r_);
      return;
    }
    // The type is tested again here because Decide also holds a no-store answer with no type,
    // which Sniff may find not to be HTML.
    if (kind_ == Held::page && type.starts_with("text/html")) body_ = files_().Versioned(body_, learned_);
    if (Packable(type) && body_.size() >= 512) {
      // Added even when this client gets the plain body, because a shared cache must keep the two
      // forms apart.
      h.Add("Vary", "Accept-Encoding");
      if (Accepts(r_)) {
        body_ = Squeeze(body_, Z_DEFAULT_COMPRESSION);
        h.Set("Content-Encoding", "gzip");
      }
    }
    h.Set("Content-Length", std::to_string(body_.size()));
    real_.WriteHeader(status_);
    if (r_.Method != "HEAD") real_.Write(body_);
  }

 private:
  // Runs once, at the first WriteHeader, so headers set later do not change the choice. The order
  // matters: an encoded or bodiless answer passes before its type is looked at.
  Held Decide() {
    const Headers& h = Header();
    if (!h.Get("Content-Encoding").empty() || status_ < 200 || status_ == 204 || status_ == 304) return Held::passed;
    std::string type = h.Get("Content-Type");
    if (Contains(h.Get("Cache-Control"), "no-store") && (type.empty() || type.starts_with("text/html"))) return Held::page;
    if (r_.Method == "GET" && status_ == 200 && h.Get("ETag").empty() && h.Get("Cache-Control").empty() &&
        h.Get("Content-Range").empty()) {
      std::string_view ext = ExtOf(r_.Path);
      if (ext == ".css" || ext == ".js" || ext == ".svg") return Held::file;
    }
    if (type.starts_with("application/json")) return Held::json;
    return Held::passed;
  }

  Response& real_;
  Request& r_;
  const ShelfOf& files_;
  Memo* learned_;
  bool said_ = false;
  int status_ = 0;
  Held kind_ = Held::passed;
  std::string body_;
};

Link Stage(ShelfOf shelf, bool learning) {
  return [shelf = std::move(shelf), learning](Handler next) -> Handler {
    // One memo per built chain, shared by its requests, so marks learned from files served earlier
    // are at hand when a later page is versioned.
    std::shared_ptr<Memo> memo = learning ? std::make_shared<Memo>() : nullptr;
    return [shelf, memo, next = std::move(next)](Response& w, Request& r) {
      Keeping k(w, r, shelf, memo.get());
      next(k, r);
      k.Finish();
    };
  };
}

}  // namespace

Link Kept(ShelfOf shelf) { return Stage(std::move(shelf), true); }
Link KeptShelf(ShelfOf shelf) { return Stage(std::move(shelf), false); }

}  // namespace tarn::http
