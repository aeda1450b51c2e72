// Reading the fields of one store line as the family wrote them: words
// separated by blanks, numbers into wide values that are range-checked
// before they reach the record, texts without their quotes. Like sscanf, a
// line stops being read at its first field that does not fit; the fields
// after it keep what the record held.
#pragma once
#include <cstdint>
#include <string>

class qov_fields {
 public:
  explicit qov_fields(const char* text) : p_(text) {}

  // A whole number held to lo..hi.
  template <class T>
  qov_fields& num(T& out, int64_t lo, int64_t hi) {
    int64_t v = 0;
    if (integer(v)) out = static_cast<T>(v < lo ? lo : v > hi ? hi : v);
    return *this;
  }
  // A number written as an integer and read as a real: truncated toward zero.
  template <class T>
  qov_fields& trunc(T& out, int64_t lo, int64_t hi) {
    double v = 0;
    if (real(v)) out = static_cast<T>(v < static_cast<double>(lo) ? lo : v > static_cast<double>(hi) ? hi : static_cast<int64_t>(v));
    return *this;
  }
  // A finite real.
  qov_fields& dbl(double& out) {
    double v = 0;
    if (real(v)) out = v;
    return *this;
  }
  // A quoted text into a field of size n + 1 (escapes decoded).
  qov_fields& text(char* out, size_t n);

  // Fields read so far.
  int count() const { return count_; }
  bool failed() const { return failed_; }

 private:
  bool integer(int64_t& v);
  bool real(double& v);
  std::string word();

  const char* p_;
  int count_ = 0;
  bool failed_ = false;
};

// The values of an array keyword line into n slots held to lo..hi: reading
// stops at the line end; a line without one fills the slots left with 0.
template <class T>
void qov_array(const char* p, T* out, int n, int64_t lo, int64_t hi);
