// Page texts used as printf formats: checked against the values they are
// given before use.
#pragma once
#include <string>

// True when the format's conversions are exactly the given kinds, in order:
// 's' a text, 'd' an int ("%d", "%i", "%u", "%x", "%X", "%o", "%c", also with
// "h" or "hh"). Flags, a field width and a precision are allowed; "*", "$",
// "%n", other length modifiers and other conversions are not. "%%" is text.
bool printf_takes(const char* format, const char* kinds);
