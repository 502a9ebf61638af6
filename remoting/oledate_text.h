// The text form of a DateTime on the JSON road: local wall-clock time as
// "YYYY-MM-DDTHH:MM:SS.mmm", no zone, to the millisecond; the OLE date is the binary road's
// (remoting/oledate.h). The years are those an OLE date is defined for, 0100 to 9999.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace remoting {

// The date's text, rounded to the nearest millisecond; nullopt for a value that is not finite or
// lies outside the years 0100..9999.
std::optional<std::string> oleDateText(double oleDate);

// The OLE date of a text in exactly that form, with a real calendar day (2023-02-29 is not one)
// and a time from 00:00:00.000 to 23:59:59.999; nullopt for anything else.
std::optional<double> oleDateFromText(std::string_view text);

}  // namespace remoting
