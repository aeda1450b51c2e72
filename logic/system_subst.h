// Placeholders in the command texts of the system devices.
//
// Value, channel-parameter and device-parameter placeholders are names of 1
// to 5 characters between two "$": an optional "_" and then "C" and a number
// (CH_PARAMn), "P" and a number (PARAMn) or a number (value n of the value
// list). A valid reference is replaced by its text, URL-encoded unless the
// name begins with "_" (the user's choice to insert it raw); a valid
// reference to a missing or empty text disappears; anything else stays.
//
// Time placeholders "$TS<expr>$" (digits, ":" groups, "r" and "*" parts)
// become the seconds from now until the timer expression's next time.
#pragma once
#include <optional>
#include <string>

#include "logic/system_records.h"

// A new text with the placeholders replaced; none for a NULL text. The lists
// may be none; a value list counts with min(count, its size) entries, the
// parameter lists with 9. A referenced text has its "~" hex escapes replaced
// in place before it is inserted.
std::optional<std::string> param_subst(const char* text, param_list* values, int count, std::string* ch_params,
                                       std::string* dev_params);

// The same texts for the command's environment, unencoded (hex escapes
// replaced): QOVD_PARAMETER_<n> for value n of the value list (n up to
// min(count, its size)), QOVD_CH_PARAM<n> and QOVD_PARAM<n> for the channel
// and device parameters (n 1..9). A command can quote these instead of using
// the placeholders. Lists may be none.
void export_param_env(const param_list* values, int count, const std::string* ch_params,
                      const std::string* dev_params);

// Every time placeholder of the text replaced in place; a replacement never
// grows the text (a number that does not fit is cut and logged).
void replace_ts_placeholders(std::string& text);
// The same; an empty text is left unchanged.
std::string& tsreplace(std::string& text);

// A value list of n empty entries (none for n 0); releasing one.
param_list create_param_list(int n);
void delete_param_list(param_list& list, int n);

// The "~" hex escapes of a text replaced in place.
void substitute_hexcodes_in(std::string& text);
