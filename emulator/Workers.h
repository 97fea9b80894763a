#pragma once
// The threads that serve connections. Each is joined, never left to end on
// its own: the ones that finished are joined when the next one starts, and
// JoinAll waits for the rest, so no thread is still running (or still
// tearing itself down) once its owner has stopped.
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace devemu {

class Workers {
 public:
  Workers() = default;
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;
  ~Workers() { JoinAll(); }

  template <class Body>
  void Start(Body body) {
    Join(Take(false));
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::thread t([done, body = std::move(body)]() mutable {
      body();
      done->store(true);
    });
    std::lock_guard<std::mutex> lock(m_);
    threads_.push_back({std::move(t), std::move(done)});
  }

  // Waits for every thread started so far. The owner first makes them end
  // (closes their sockets) and starts no more.
  void JoinAll() { Join(Take(true)); }

 private:
  struct Worker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  std::vector<Worker> Take(bool all) {
    std::vector<Worker> out;
    std::lock_guard<std::mutex> lock(m_);
    for (auto it = threads_.begin(); it != threads_.end();) {
      if (all || it->done->load()) {
        out.push_back(std::move(*it));
        it = threads_.erase(it);
      } else {
        ++it;
      }
    }
    return out;
  }
  static void Join(std::vector<Worker> workers) {
    for (auto& w : workers) w.thread.join();
  }

  std::mutex m_;
  std::vector<Worker> threads_;
};

}  // namespace devemu
