// Text from the user's files and command line as messages show it: control
// bytes and bytes that are not valid UTF-8 shown as \xHH (so are the two
// bytes of a control character U+0080 to U+009F), a carriage return as \r, a
// line feed as \n and a tab as \t, so that what is wrong can be seen and
// nothing of it acts on the terminal; and bounded, so that a long piece does
// not flood the screen. The one home of that rule: every error and warning
// passes through message_text.
#pragma once

#include <string>
#include <string_view>

namespace velix {

inline constexpr int QUOTED_CHARACTERS = 40;
// A message longer than this keeps its beginning and its end.
inline constexpr std::size_t MESSAGE_BYTES = 2000;

// A piece of input as a message quotes it: in double quotes, cut after 40
// characters (marked by "...").
std::string quoted_input(std::string_view text);

// `text` escaped as above, whole: for what the program reports, not as a fault.
std::string shown_text(std::string_view text);

// A whole message: escaped as above; above MESSAGE_BYTES, the middle is left
// out and the message says how many bytes it left out.
std::string message_text(std::string_view text);

}  // namespace velix
