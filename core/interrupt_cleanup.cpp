/*
 * Removes named files when a stopping signal arrives, then lets the signal's default action end
 * the process. The names form a linked list behind an atomic head, which the handler walks without
 * a lock; during a hold the handler only records the signal, and the end of the hold acts on it.
 */
#include "core/interrupt_cleanup.h"

#include <unistd.h>

#include <atomic>
#include <stdexcept>

namespace velix {
namespace {

constexpr int stopping_signals[] = {SIGINT, SIGTERM, SIGHUP};

// What the handler reads: a list that only ever grows at its head, each entry
// complete before it is published.
std::atomic<const InterruptCleanup::Entry*> cleanup_head{nullptr};
std::atomic<bool> cleanup_installed{false};
std::atomic<bool> holding{false};
std::atomic<int> held_signal{0};

void remove_named_files() {
  for (const InterruptCleanup::Entry* entry = cleanup_head.load(); entry != nullptr; entry = entry->next)
    unlinkat(entry->folder, entry->name.c_str(), entry->flags);
}

// Inside the handler the signal is blocked, so the raised one stays pending and ends the process
// when the handler returns.
void end_as_signal(int signal_number) {
  struct sigaction plain {};
  plain.sa_handler = SIG_DFL;
  sigemptyset(&plain.sa_mask);
  sigaction(signal_number, &plain, nullptr);
  raise(signal_number);
}

void on_stopping_signal(int signal_number) {
  if (holding.load()) {
    held_signal.store(signal_number);
    return;
  }
  remove_named_files();
  end_as_signal(signal_number);
}

}  // namespace

InterruptCleanup::InterruptCleanup() {
  if (cleanup_installed.exchange(true)) throw std::logic_error("a second InterruptCleanup while one lives");
  for (int signal_number : stopping_signals) {
    struct sigaction before {};
    sigaction(signal_number, nullptr, &before);
    // An ignored signal stays ignored, as for a process started under nohup.
    if (before.sa_handler == SIG_IGN) continue;
    struct sigaction handler {};
    handler.sa_handler = on_stopping_signal;
    sigemptyset(&handler.sa_mask);
    for (int other : stopping_signals) sigaddset(&handler.sa_mask, other);
    sigaction(signal_number, &handler, nullptr);
    previous_.emplace_back(signal_number, before);
  }
}

InterruptCleanup::~InterruptCleanup() {
  // The list is detached before the entries are freed, so a signal arriving from here on finds
  // nothing to walk.
  cleanup_head.store(nullptr);
  for (const auto& [signal_number, before] : previous_) sigaction(signal_number, &before, nullptr);
  cleanup_installed.store(false);
}

void InterruptCleanup::add(std::string name, int folder, bool empty_folder) {
  // Each entry has its own allocation, so its address holds while the vector grows.
  entries_.push_back(
      std::make_unique<Entry>(Entry{std::move(name), folder, empty_folder ? AT_REMOVEDIR : 0, cleanup_head.load()}));
  cleanup_head.store(entries_.back().get());
}

InterruptCleanup::Hold::Hold() { holding.store(true); }

InterruptCleanup::Hold::~Hold() {
  // Cleared first, so that a signal arriving now is handled at once instead of being recorded
  // after the last look.
  holding.store(false);
  if (const int signal_number = held_signal.exchange(0)) on_stopping_signal(signal_number);
}

}  // namespace velix
