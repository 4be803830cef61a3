// Pieces of input as messages quote them: in double quotes, cut after 40
// characters (marked by "..."), with control bytes and bytes that are not
// valid UTF-8 shown as \xHH (so are the two bytes of a control character
// U+0080 to U+009F), a carriage return as \r and a tab as \t, so that
// what is wrong can be seen and a long piece does not flood the screen.
#pragma once

#include <string>
#include <string_view>

namespace velix {

inline constexpr int QUOTED_CHARACTERS = 40;

std::string quoted_input(std::string_view text);

}  // namespace velix
