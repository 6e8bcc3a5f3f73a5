// Error types of the common layer: each carries a message, the coded ones a result code.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

// Creating one writes to the log, so an error object should be built only when it is about to be
// thrown. The text from what() belongs to the object and lasts no longer than it does.
class vx_error : public std::exception {
 public:
  explicit vx_error(const std::string& message);
  vx_error(const vx_error&) = default;  // copying (as throwing does) writes nothing
  const char* what() const noexcept override { return message_.c_str(); }
  const std::string& message() const { return message_; }

 private:
  std::string message_;
};

class vx_retcode : public vx_error {
 public:
  // The base constructor runs first, so the message and trace are logged before the code is
  // stored, and the code is not among what is logged.
  vx_retcode(const std::string& message, int32_t code) : vx_error(message), code_(code) {}
  int32_t code() const { return code_; }

 private:
  int32_t code_;
};

// Catching this type also catches vx_invalid_arg and vx_invalid_call, which share its code -2; the
// other coded errors derive from vx_retcode directly and pass it by.
class vx_internal_error : public vx_retcode {
 public:
  explicit vx_internal_error(const std::string& m) : vx_retcode(m, -2) {}
};
class vx_invalid_arg : public vx_internal_error {
 public:
  explicit vx_invalid_arg(const std::string& m) : vx_internal_error(m) {}
};
class vx_invalid_call : public vx_internal_error {
 public:
  explicit vx_invalid_call(const std::string& m) : vx_internal_error(m) {}
};
class vx_accessrec_error : public vx_retcode {
 public:
  explicit vx_accessrec_error(const std::string& m) : vx_retcode(m, -25) {}
};
class vx_crf_error : public vx_retcode {
 public:
  explicit vx_crf_error(const std::string& m) : vx_retcode(m, -4) {}
};
class vx_cnusrcnc_error : public vx_retcode {
 public:
  explicit vx_cnusrcnc_error(const std::string& m) : vx_retcode(m, -1000) {}
};
class vx_no_zeduv_error : public vx_retcode {
 public:
  explicit vx_no_zeduv_error(const std::string& m) : vx_retcode(m, -1) {}
};
