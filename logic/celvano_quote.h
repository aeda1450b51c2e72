// Shell quoting for the Celvano family's command lines: a value inserted
// into a command is one word for the shell, whatever it holds.
#pragma once
#include <string>

#include "core/strutil.h"

// The text in single quotes; every single quote inside as '\''.
inline std::string shell_single_quote(const std::string& text) { return shell_quote(text); }
