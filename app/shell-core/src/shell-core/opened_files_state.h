#pragma once

#include <mutex>
#include <string>
#include <vector>

namespace qvl::shell {

// The Markdown files named on this process's own command line, waiting for the page to
// take them. A file handed over by a later launch is queued too, so that one sent while
// the page is still loading is not lost with its event.
class OpenedFilesState {
 public:
  // Appends each text unless an equal one (byte for byte) is already waiting, keeping
  // the order of arrival.
  void queue(const std::vector<std::string>& paths);

  // Everything waiting, in order; the queue is empty afterwards.
  std::vector<std::string> take();

 private:
  std::mutex mutex_;
  std::vector<std::string> paths_;
};

}  // namespace qvl::shell
