/*
 * Serves named files under "/models/" over HTTP and can make a download misbehave: cut short, held
 * midway, sent without a length, redirected or answered with a bare status. The `serve` methods
 * store an entry per name, and the request handler copies it and picks the reply by its mode. One
 * mutex guards the entries, the request counts and the release flag. One condition variable wakes
 * both tests waiting for requests and transfers waiting for `release`.
 */
#include "fakes/model_host.hpp"

#include <httplib.h>

#include <algorithm>
#include <chrono>

#include "support/eventually.hpp"

namespace tess::test_support {

namespace {

constexpr std::size_t kPiece = 16 * 1024;
constexpr const char* kType = "application/octet-stream";

}  // namespace

FakeModelHost::FakeModelHost() : server_(std::make_unique<httplib::Server>()) {
  // A held transfer occupies one of the four workers, leaving the others to answer.
  server_->new_task_queue = [] { return new httplib::ThreadPool(4); };
  server_->Get(R"(/models/(.+))", [this](const httplib::Request& req, httplib::Response& res) {
    const std::string name = req.matches[1];
    {
      // Counted before the lookup, so unknown names count as well. The scope ends here because
      // `file` locks the same non-recursive mutex.
      std::lock_guard lock(mutex_);
      ++requests_[name];
    }
    changed_.notify_all();
    auto f = file(name);
    if (!f) {
      res.status = 404;
      return;
    }
    // The content provider runs after this handler has returned, so it shares ownership of the
    // body.
    auto body = std::make_shared<std::string>(f->body);
    switch (f->mode) {
      case File::Mode::Status:
        res.status = f->status;
        return;
      case File::Mode::Redirect:
        res.set_redirect(f->body, 302);
        return;
      case File::Mode::Whole:
      case File::Mode::Truncated:
      case File::Mode::Held: {
        const auto mode = f->mode;
        const std::size_t sent = f->sent;
        // The full size is announced even for a truncated file, which is how the client can tell
        // that bytes are missing.
        res.set_content_provider(
            body->size(), kType,
            [this, body, mode, sent](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
              // Returning false aborts the transfer. With a body of 100000 and `sent` 20000,
              // pieces of 16384 and 3616 go out, then the connection ends.
              if (mode == File::Mode::Truncated && offset >= sent) return false;
              if (mode == File::Mode::Held && offset >= sent) {
                std::unique_lock lock(mutex_);
                // The wait's result is ignored: when patience runs out, the next piece is sent
                // anyway. Once released, later pieces pass without waiting.
                changed_.wait_for(lock, test_support::kPatience, [this] { return released_; });
              }
              std::size_t n = std::min({length, kPiece, body->size() - offset});
              // Trims the piece to stop exactly at `sent`; otherwise a 16 KiB piece could run past
              // it.
              if (mode != File::Mode::Whole && offset < sent) n = std::min(n, sent - offset);
              return sink.write(body->data() + offset, n);
            });
        return;
      }
      case File::Mode::NoLength:
        res.set_chunked_content_provider(kType, [body](std::size_t offset, httplib::DataSink& sink) {
          if (offset >= body->size()) {
            // With no announced length, `done` is what marks the end of the body.
            sink.done();
            return true;
          }
          const std::size_t n = std::min(kPiece, body->size() - offset);
          return sink.write(body->data() + offset, n);
        });
        return;
    }
  });
  port_ = server_->bind_to_any_port("127.0.0.1");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FakeModelHost::~FakeModelHost() {
  // Released first, since the join would otherwise wait for a held transfer to run out of
  // patience.
  release();
  server_->stop();
  if (thread_.joinable()) thread_.join();
}

std::string FakeModelHost::base_url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/models"; }

void FakeModelHost::serve(const std::string& name, std::string body) {
  std::lock_guard lock(mutex_);
  files_[name] = File{File::Mode::Whole, std::move(body)};
}
void FakeModelHost::serve_without_length(const std::string& name, std::string body) {
  std::lock_guard lock(mutex_);
  files_[name] = File{File::Mode::NoLength, std::move(body)};
}
void FakeModelHost::serve_truncated(const std::string& name, std::string body, std::size_t sent) {
  std::lock_guard lock(mutex_);
  files_[name] = File{File::Mode::Truncated, std::move(body), sent};
}
void FakeModelHost::serve_status(const std::string& name, int status) {
  std::lock_guard lock(mutex_);
  files_[name] = File{File::Mode::Status, {}, 0, status};
}
void FakeModelHost::serve_redirect(const std::string& name, std::string location) {
  std::lock_guard lock(mutex_);
  files_[name] = File{File::Mode::Redirect, std::move(location)};
}
void FakeModelHost::serve_held(const std::string& name, std::string body, std::size_t sent) {
  std::lock_guard lock(mutex_);
  files_[name] = File{File::Mode::Held, std::move(body), sent};
  // The flag is shared by all held files, so this also holds again any other held transfer still
  // in progress.
  released_ = false;
}
void FakeModelHost::release() {
  {
    std::lock_guard lock(mutex_);
    released_ = true;
  }
  changed_.notify_all();
}

int FakeModelHost::requests(const std::string& name) const {
  std::lock_guard lock(mutex_);
  auto it = requests_.find(name);
  return it == requests_.end() ? 0 : it->second;
}

bool FakeModelHost::wait_for_requests(const std::string& name, int count) const {
  std::unique_lock lock(mutex_);
  // True once at least `count` requests have come, including earlier ones; false when patience
  // runs out.
  return changed_.wait_for(lock, test_support::kPatience, [&] {
    auto it = requests_.find(name);
    return it != requests_.end() && it->second >= count;
  });
}

std::optional<FakeModelHost::File> FakeModelHost::file(const std::string& name) {
  std::lock_guard lock(mutex_);
  auto it = files_.find(name);
  if (it == files_.end()) return std::nullopt;
  // Returns a copy, so a later `serve` call cannot change a reply already under way.
  return it->second;
}

}  // namespace tess::test_support
