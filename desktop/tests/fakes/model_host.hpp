#pragma once
// A fake speech-model host for tests: a cpp-httplib server on 127.0.0.1 that serves scripted
// files under "/models/": whole with a content length, without one (chunked), cut short after a
// number of bytes, held mid-body until released, or answered with a bare status.

#include <condition_variable>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace httplib {
class Server;
}

namespace tess::test_support {

class FakeModelHost {
 public:
  FakeModelHost();
  ~FakeModelHost();
  FakeModelHost(const FakeModelHost&) = delete;
  FakeModelHost& operator=(const FakeModelHost&) = delete;

  // "http://127.0.0.1:<port>/models": a file is fetched from base_url() + "/" + name.
  std::string base_url() const;

  void serve(const std::string& name, std::string body);
  void serve_without_length(const std::string& name, std::string body);
  // Announces the whole length but closes the connection after `sent` bytes.
  void serve_truncated(const std::string& name, std::string body, std::size_t sent);
  void serve_status(const std::string& name, int status);
  // 302 to `location`.
  void serve_redirect(const std::string& name, std::string location);
  // Sends the first `sent` bytes, then waits for release() before sending the rest.
  void serve_held(const std::string& name, std::string body, std::size_t sent);
  void release();

  int requests(const std::string& name) const;
  // Waits (up to 5 s) until `name` has been asked for `count` times.
  bool wait_for_requests(const std::string& name, int count) const;

 private:
  struct File {
    enum class Mode { Whole, NoLength, Truncated, Status, Held, Redirect } mode = Mode::Whole;
    std::string body;
    std::size_t sent = 0;
    int status = 200;
  };
  std::optional<File> file(const std::string& name);

  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::map<std::string, File> files_;
  std::map<std::string, int> requests_;
  bool released_ = false;
};

}  // namespace tess::test_support
