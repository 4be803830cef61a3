/*
 * Each warning goes through message_text once, so the shown line and the kept text agree.
 */
#include "core/warnings.h"

#include "core/quoted_text.h"

namespace velix {

void WarningLog::add(std::string text) {
  text = message_text(text);
  if (sink_ != nullptr) {
    std::fprintf(sink_, "velix: warning: %s\n", text.c_str());
    std::fflush(sink_);
  }
  texts_.push_back(std::move(text));
}

}  // namespace velix
