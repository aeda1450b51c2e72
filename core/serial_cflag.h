// Text form of the terminal settings of a port: "<baud>:<bits><parity><stop>"
// with "C" for RTS/CTS and "X" for XON/XOFF, the form TTYPARAM takes after
// the tty name (for example 57600:8N1 or 38400:8N1C).
#pragma once
#include <cstdint>
#include <string>

// Writes the settings text into out (at least 13 bytes); empty for cflag 0.
void unpackSERcflag(uint32_t cflag, uint32_t iflag, char* out);
std::string unpackSERcflag(uint32_t cflag, uint32_t iflag);
