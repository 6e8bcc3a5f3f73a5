#include "support/vx_error.h"

#include "support/Logger.h"
#include "support/vx_stack.h"

// Creating an error reports it together with the traced functions active at that moment;
// copies (as throwing makes) report nothing.
vx_error::vx_error(const std::string& message) : message_(message) {
  Logger& log = Logger::Get();
  if (!message_.empty()) log.error(message_.c_str());
  vx_stack_tracer::log_stack_trace(log);
}
