#pragma once
// A fixed-size pool of SQLite connections shared by every thread of the program.
//
// The pool keeps `max_size` connections open. `get` hands out a free one, waiting at most the
// connection time-out; the connection goes back when the handle goes. A maintenance pass closes
// connections that sat idle too long or lived too long and opens replacements. A pool failure
// is `Database` "timed out waiting for connection", with ": " and the last connection error
// when one is known.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "database/sqlite.hpp"
#include "error/app_error.hpp"

namespace tess::database {

struct PoolOptions {
  std::size_t max_size = 2;
  std::chrono::milliseconds connection_timeout{30'000};  // longest wait for a free connection
  std::chrono::milliseconds idle_timeout{600'000};
  std::chrono::milliseconds max_lifetime{1'800'000};
  bool test_on_check_out = true;
  std::chrono::milliseconds maintenance_interval{30'000};
};

// The number of connections for a machine with this many logical processors: one each, at least 2.
std::size_t pool_size_for(unsigned logical_processors);
// The same for this machine.
std::size_t default_pool_size();

// Opens one connection with its set-up; a failure counts as a failed connection attempt.
using ConnectionFactory = std::function<Result<Connection>()>;

class Pool;

// A connection on loan from the pool; it goes back when this handle goes.
class PooledConnection {
 public:
  PooledConnection(PooledConnection&&) noexcept = default;
  // Gives the connection held so far back to its pool before taking the other one.
  PooledConnection& operator=(PooledConnection&& other) noexcept;
  PooledConnection(const PooledConnection&) = delete;
  PooledConnection& operator=(const PooledConnection&) = delete;
  ~PooledConnection();

  Connection& operator*() const { return borrowed_ ? *borrowed_ : *conn_; }
  Connection* operator->() const { return borrowed_ ? borrowed_ : conn_.get(); }
  Connection& get() const { return **this; }

  // A handle on a connection someone else holds (see Database::within); it gives nothing back.
  static PooledConnection borrowed(Connection& conn) { return PooledConnection(conn); }

 private:
  friend class Pool;
  explicit PooledConnection(Connection& borrowed) : borrowed_(&borrowed) {}
  PooledConnection(std::shared_ptr<Pool> pool, std::unique_ptr<Connection> conn,
                   std::chrono::steady_clock::time_point born)
      : pool_(std::move(pool)), conn_(std::move(conn)), born_(born) {}

  std::shared_ptr<Pool> pool_;
  std::unique_ptr<Connection> conn_;
  std::chrono::steady_clock::time_point born_;
  Connection* borrowed_ = nullptr;
};

class Pool : public std::enable_shared_from_this<Pool> {
 public:
  // Opens `max_size` connections, waiting at most the connection time-out for them.
  static Result<std::shared_ptr<Pool>> build(ConnectionFactory factory, PoolOptions options);

  ~Pool();
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  // A free connection, waiting at most the connection time-out.
  Result<PooledConnection> get();

  const PoolOptions& options() const { return options_; }
  std::size_t max_size() const { return options_.max_size; }
  // Connections open now, and those of them not on loan.
  std::size_t open_count() const;
  std::size_t idle_count() const;

  // One maintenance pass now (it also runs every `maintenance_interval`).
  void maintain();

 private:
  struct PrivateTag {};

 public:
  Pool(PrivateTag, ConnectionFactory factory, PoolOptions options);

 private:
  friend class PooledConnection;
  using Clock = std::chrono::steady_clock;

  struct Idle {
    std::unique_ptr<Connection> conn;
    Clock::time_point born;
    Clock::time_point idle_since;
  };

  bool expired(const Idle& idle, Clock::time_point now) const;
  bool valid(Connection& conn) const;
  // Opens one connection outside the lock and adds it as idle; false when the attempt failed.
  bool open_one();
  void put_back(std::unique_ptr<Connection> conn, Clock::time_point born);
  AppError timeout_error() const;  // caller holds the lock
  void maintenance_loop(std::stop_token stop);

  ConnectionFactory factory_;
  PoolOptions options_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::deque<Idle> idle_;
  std::size_t open_ = 0;     // idle + on loan
  std::size_t opening_ = 0;  // attempts under way
  std::optional<std::string> last_error_;
  std::condition_variable_any maintenance_cv_;
  std::jthread maintenance_;
};

}  // namespace tess::database
