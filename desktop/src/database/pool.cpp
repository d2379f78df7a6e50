/*
 * Lends connections to threads and keeps the number open, on loan or being opened within max_size.
 * A get takes an idle connection, opens one if there is room, or waits on cv_ until one comes
 * back; the handle's end leads to put_back. The counters, the idle list and the last error are
 * guarded by mu_, while opening and closing connections happens outside it so that other threads
 * are not held up. A background thread replaces expired idle connections.
 */
#include "database/pool.hpp"

#include <algorithm>
#include <vector>

namespace tess::database {

// hardware_concurrency may answer 0 when the count is unknown; that gives 2, as 1 does, while 8
// gives 8.
std::size_t pool_size_for(unsigned logical_processors) {
  return std::max<std::size_t>(2, logical_processors);
}

std::size_t default_pool_size() { return pool_size_for(std::thread::hardware_concurrency()); }

PooledConnection::~PooledConnection() {
  // Borrowed and moved-from handles hold no pool or connection and so return nothing.
  if (pool_ && conn_) pool_->put_back(std::move(conn_), born_);
}

PooledConnection& PooledConnection::operator=(PooledConnection&& other) noexcept {
  if (this != &other) {
    if (pool_ && conn_) pool_->put_back(std::move(conn_), born_);
    pool_ = std::move(other.pool_);
    conn_ = std::move(other.conn_);
    born_ = other.born_;
    borrowed_ = std::exchange(other.borrowed_, nullptr);
  }
  return *this;
}

Pool::Pool(PrivateTag, ConnectionFactory factory, PoolOptions options)
    : factory_(std::move(factory)), options_(options) {
  // With a size of 0, get could never open anything and would only time out.
  options_.max_size = std::max<std::size_t>(1, options_.max_size);
}

Pool::~Pool() {
  if (maintenance_.joinable()) {
    maintenance_.request_stop();
    maintenance_cv_.notify_all();
    maintenance_.join();
  }
}

Result<std::shared_ptr<Pool>> Pool::build(ConnectionFactory factory, PoolOptions options) {
  auto pool = std::make_shared<Pool>(PrivateTag{}, std::move(factory), options);
  const auto deadline = Clock::now() + pool->options_.connection_timeout;
  auto backoff = std::chrono::milliseconds(10);
  while (pool->open_count() < pool->max_size()) {
    // The backoff applies to failures only: 10 ms, 20, 40 and so on to 640, then 1000 from there
    // on.
    if (pool->open_one()) continue;
    const auto now = Clock::now();
    if (now >= deadline) {
      std::lock_guard lock(pool->mu_);
      return fail(pool->timeout_error());
    }
    std::this_thread::sleep_for(std::min<Clock::duration>(backoff, deadline - now));
    backoff = std::min(backoff * 2, std::chrono::milliseconds(1000));
  }
  if (pool->options_.maintenance_interval.count() > 0) {
    // The thread gets a raw pointer because a shared_ptr would keep the pool alive and its
    // destructor, which stops the thread, would never run.
    pool->maintenance_ = std::jthread([p = pool.get()](std::stop_token stop) { p->maintenance_loop(stop); });
  }
  return pool;
}

std::size_t Pool::open_count() const {
  std::lock_guard lock(mu_);
  return open_;
}

std::size_t Pool::idle_count() const {
  std::lock_guard lock(mu_);
  return idle_.size();
}

// Either limit is enough. With the defaults, a connection opened 31 minutes ago is expired even if
// it was used a second ago.
bool Pool::expired(const Idle& idle, Clock::time_point now) const {
  return now - idle.born >= options_.max_lifetime || now - idle.idle_since >= options_.idle_timeout;
}

// A connection handed out must not carry a transaction left open by its last user.
bool Pool::valid(Connection& conn) const { return conn.autocommit(); }

AppError Pool::timeout_error() const {
  std::string text = "timed out waiting for connection";
  if (last_error_) text += ": " + *last_error_;
  return AppError::from_pool(text);
}

// Also true when there is no room left, so true does not prove that a connection was added.
bool Pool::open_one() {
  {
    std::lock_guard lock(mu_);
    if (open_ + opening_ >= options_.max_size) return true;
    // Reserves the slot before the lock is released; with max_size 4, three open and one opening,
    // nobody else starts a fifth.
    ++opening_;
  }
  auto conn = factory_();
  std::lock_guard lock(mu_);
  --opening_;
  if (!conn) {
    last_error_ = conn.error().text();
    // The failed attempt freed its slot, so waiting callers are woken to try it themselves.
    cv_.notify_all();
    return false;
  }
  last_error_.reset();
  const auto now = Clock::now();
  idle_.push_back(Idle{std::make_unique<Connection>(std::move(*conn)), now, now});
  ++open_;
  cv_.notify_one();
  return true;
}

Result<PooledConnection> Pool::get() {
  const auto deadline = Clock::now() + options_.connection_timeout;
  auto backoff = std::chrono::milliseconds(10);
  std::unique_lock lock(mu_);
  for (;;) {
    while (!idle_.empty()) {
      // Taking the most recently returned one lets the others reach their idle time-out.
      Idle idle = std::move(idle_.back());
      idle_.pop_back();
      const auto now = Clock::now();
      if (expired(idle, now)) {
        --open_;
        lock.unlock();
        idle.conn.reset();
        lock.lock();
        continue;
      }
      if (options_.test_on_check_out && !valid(*idle.conn)) {
        --open_;
        lock.unlock();
        idle.conn.reset();
        lock.lock();
        continue;
      }
      return PooledConnection(shared_from_this(), std::move(idle.conn), idle.born);
    }
    if (open_ + opening_ < options_.max_size) {
      ++opening_;
      lock.unlock();
      auto conn = factory_();
      lock.lock();
      --opening_;
      if (conn) {
        last_error_.reset();
        ++open_;
        return PooledConnection(shared_from_this(), std::make_unique<Connection>(std::move(*conn)), Clock::now());
      }
      last_error_ = conn.error().text();
      const auto retry_at = std::min(deadline, Clock::now() + backoff);
      backoff = std::min(backoff * 2, std::chrono::milliseconds(1000));
      cv_.wait_until(lock, retry_at);
    } else {
      cv_.wait_until(lock, deadline);
    }
    // A connection that came back right at the deadline is still handed out by the next turn of
    // the loop.
    if (Clock::now() >= deadline && idle_.empty()) return fail(timeout_error());
  }
}

void Pool::put_back(std::unique_ptr<Connection> conn, Clock::time_point born) {
  // Done before locking, as this thread still owns the connection alone. If the rollback fails,
  // the connection is closed and its slot freed for a waiter.
  if (!conn->autocommit()) {
    (void)conn->execute_batch("ROLLBACK");
  }
  std::unique_lock lock(mu_);
  if (!conn->autocommit()) {
    --open_;
    lock.unlock();
    conn.reset();
    cv_.notify_one();
    return;
  }
  idle_.push_back(Idle{std::move(conn), born, Clock::now()});
  lock.unlock();
  cv_.notify_one();
}

void Pool::maintain() {
  std::vector<std::unique_ptr<Connection>> closing;
  {
    std::lock_guard lock(mu_);
    const auto now = Clock::now();
    for (auto it = idle_.begin(); it != idle_.end();) {
      if (expired(*it, now)) {
        // Moved out so that closing happens after the lock is released. Connections on loan are
        // not looked at here.
        closing.push_back(std::move(it->conn));
        it = idle_.erase(it);
        --open_;
      } else {
        ++it;
      }
    }
  }
  closing.clear();
  for (;;) {
    {
      std::lock_guard lock(mu_);
      if (open_ + opening_ >= options_.max_size) return;
    }
    if (!open_one()) return;  // tried again on the next pass or by a waiting caller
  }
}

void Pool::maintenance_loop(std::stop_token stop) {
  std::mutex m;
  // This mutex is local and guards nothing; the wait requires one. The predicate is constantly
  // false, so only the interval or a stop request ends the wait.
  std::unique_lock lock(m);
  while (!stop.stop_requested()) {
    maintenance_cv_.wait_for(lock, stop, options_.maintenance_interval, [] { return false; });
    if (stop.stop_requested()) return;
    lock.unlock();
    maintain();
    lock.lock();
  }
}

}  // namespace tess::database
