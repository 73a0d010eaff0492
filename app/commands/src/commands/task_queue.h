#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace qvl::app {

// Runs posted tasks on its own threads, taken in the order they were posted. With one
// thread the tasks run one at a time in that order. Destruction runs every task still
// queued before it joins, so nothing posted is ever dropped.
class TaskQueue {
 public:
  explicit TaskQueue(std::size_t threads);
  ~TaskQueue();
  TaskQueue(const TaskQueue&) = delete;
  TaskQueue& operator=(const TaskQueue&) = delete;

  void post(std::function<void()> task);

 private:
  void run();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace qvl::app
