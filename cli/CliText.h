// Texts kvarn-cli prints that come from archives: JSON strings and dates.
#pragma once

#include <string>

#include "engine/core/duvGbls.h"

namespace cli {

// A JSON string literal: bytes that are no UTF-8 read as OEM, controls escaped.
std::string JsonString(const std::string &raw);
// "YYYY-MM-DD" and "hh:mm:ss".
void SplitDate(TDateTime dt, std::string &date, std::string &time);

} // namespace cli
