// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
#include "cli/output_queue.h"

#include <utility>

#ifndef _WIN32
#include <cerrno>
#include <poll.h>
#include <unistd.h>
#endif

namespace p05a {

// StopWaiting is called from signal handlers.
static_assert(std::atomic<bool>::is_always_lock_free);

// Hands texts to a sink on a worker thread, one at a time, from a queue bounded in bytes. Post
// drops what does not fit and Write waits for room; both append through Push, and Run takes the
// front text and records what became of it. mutex_ guards the texts, counters and flags, except
// the atomic stopWaiting_, and all waits share changed_, hence notify_all. The thread starts in
// the constructor, which is sound because thread_ is declared last. Call Finish before destruction
// to have waiting texts written.
OutputQueue::OutputQueue(Sink sink, std::size_t capacity)
    : sink_(std::move(sink)), capacity_(capacity), thread_([this] { Run(); }) {}

OutputQueue::~OutputQueue() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    ended_ = true;
  }
  changed_.notify_all();
  // Joined after the lock is released, since Run needs mutex_ to see ended_. A sink call under way
  // is waited for without limit.
  thread_.join();
}

// The caller holds mutex_ and has already applied the bound; nothing is refused here.
void OutputQueue::Push(std::string_view text) {
  texts_.emplace_back(text);
  bytes_ += text.size();
  ++accepted_;
  changed_.notify_all();
}

bool OutputQueue::Post(std::string_view text) {
  const std::lock_guard<std::mutex> lock(mutex_);
  // True although the text is thrown away: after the end or a closed output it does not count as
  // dropped.
  if (closed_ || ended_) return true;
  // The notice and the text go in together or not at all. With capacity 100, 80 bytes waiting, a
  // notice of 15 and a text of 10 make 105, so the text is dropped too. notice_ runs under mutex_
  // and must not call back into the queue.
  const std::string said = unsaid_ > 0 && notice_ ? notice_(unsaid_) : std::string();
  // One text always fits, so a long one is not refused for its length alone.
  if (!texts_.empty() && bytes_ + said.size() + text.size() > capacity_) {
    ++dropped_;
    ++unsaid_;
    return false;
  }
  if (!said.empty()) Push(said);
  // Only the count for the next notice restarts; dropped_ keeps the total for Finish.
  unsaid_ = 0;
  Push(text);
  return true;
}

void OutputQueue::SayDropped(std::function<std::string(std::size_t dropped)> notice) {
  const std::lock_guard<std::mutex> lock(mutex_);
  notice_ = std::move(notice);
}

void OutputQueue::Write(std::string_view text) {
  std::unique_lock<std::mutex> lock(mutex_);
  // Timed: a signal handler's StopWaiting cannot wake the wait itself.
  while (!closed_ && !ended_ && !stopWaiting_ && !texts_.empty() && bytes_ + text.size() > capacity_)
    changed_.wait_for(lock, std::chrono::milliseconds(100));
  if (closed_ || ended_) return;
  Push(text);
}

void OutputQueue::StopWaiting() { stopWaiting_ = true; }

void OutputQueue::OnClosed(std::function<void()> closed) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (!closed_) {
    onClosed_ = std::move(closed);
    return;
  }
  // Unlocked first, so here the callback runs on the caller's thread without mutex_ held.
  lock.unlock();
  if (closed) closed();
}

void OutputQueue::WaitWritten(std::chrono::milliseconds bound) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (stalled_) return;
  // Texts settle in order, so reaching this count means all those given before the call are done;
  // later ones do not prolong the wait.
  const std::uint64_t given = accepted_;
  if (!changed_.wait_for(lock, bound, [&] { return settled_ >= given || closed_ || ended_; })) stalled_ = true;
}

std::size_t OutputQueue::Finish(std::chrono::milliseconds patience) {
  // Also frees a Write that waits for room, so its text can still join the ones drained below.
  stopWaiting_ = true;
  std::unique_lock<std::mutex> lock(mutex_);
  // The last chance to say what was dropped, past the bound: nothing comes after it.
  if (unsaid_ > 0 && notice_ && !closed_ && !ended_) {
    Push(notice_(unsaid_));
    unsaid_ = 0;
  }
  for (;;) {
    const std::uint64_t before = written_;
    if (changed_.wait_for(lock, patience, [&] { return Settled() || closed_ || ended_; })) break;
    // Patience starts anew if a text was written during it: with 2000 ms, five texts of 1500 ms
    // each all go out. Failed texts do not count as progress.
    if (written_ == before) break;
  }
  // The text in the sink's hands has already left texts_, so writing_ adds it.
  const std::size_t left = closed_ ? 0 : texts_.size() + (writing_ ? 1 : 0);
  ended_ = true;
  settled_ += texts_.size();
  texts_.clear();
  bytes_ = 0;
  changed_.notify_all();
  return dropped_ + failed_ + left;
}

void OutputQueue::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return ended_ || !texts_.empty(); });
    if (ended_) return;
    // Moved out of the queue, so the view given to the sink stays valid while others change
    // texts_.
    const std::string text = std::move(texts_.front());
    texts_.pop_front();
    bytes_ -= text.size();
    writing_ = true;
    // Room for a Write that waits.
    changed_.notify_all();
    // Released during the write, so a slow output does not hold up Post.
    lock.unlock();
    const SinkResult result = sink_(text);
    lock.lock();
    writing_ = false;
    ++settled_;
    switch (result) {
      case SinkResult::Written:
        ++written_;
        stalled_ = false;
        break;
      case SinkResult::Failed:
        ++failed_;
        break;
      case SinkResult::Closed:
        closed_ = true;
        // Discarded texts count as settled, which keeps settled_ in step with accepted_.
        settled_ += texts_.size();
        texts_.clear();
        bytes_ = 0;
        // Emptied before the call, so it runs once. mutex_ is held here: the callback must not
        // call a method that locks it.
        if (onClosed_) std::exchange(onClosed_, {})();
        break;
    }
    changed_.notify_all();
  }
}

#ifndef _WIN32
OutputQueue::Sink DescriptorSink(int fd) {
  return [fd](std::string_view text) {
    while (!text.empty()) {
      // write may take only part of the text; the loop goes on with the rest, and an interrupted
      // call is simply repeated.
      const ssize_t written = ::write(fd, text.data(), text.size());
      if (written >= 0) {
        text.remove_prefix(static_cast<std::size_t>(written));
      } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
        // An output left non-blocking by whoever started us: wait for room, as a blocking one does.
        pollfd room{fd, POLLOUT, 0};
        ::poll(&room, 1, -1);
      } else if (errno != EINTR) {
        // EPIPE gets here only if SIGPIPE does not end the process first.
        return errno == EPIPE ? SinkResult::Closed : SinkResult::Failed;
      }
    }
    return SinkResult::Written;
  };
}
#endif

}  // namespace p05a
