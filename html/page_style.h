// The style sheet of the report page: every colour and size of its text,
// tables and plots, for the screen and for print.
#pragma once

namespace velix {

const char* page_style();

}  // namespace velix
